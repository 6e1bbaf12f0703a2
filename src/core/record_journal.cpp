/*
 * Stands between the host and the journal store, and answers in the same way when there is no
 * store: appends and reports settle at once with a failure text, and a restore yields an empty
 * snapshot. With a store, both kinds of write go through logged(), which shares one failure flag
 * between them.
 */
#include "core/record_journal.hpp"

#include "core/diagnostics.hpp"

#include <nlohmann/json.hpp>

namespace tovrello {

namespace {

constexpr std::string_view no_journal = "this run keeps no record journal";

const char* kind_name(journal::Notice::Kind kind) {
  switch (kind) {
    case journal::Notice::Kind::moved_aside:
      return "moved_aside";
    case journal::Notice::Kind::other_instance:
      return "other_instance";
    case journal::Notice::Kind::unavailable:
      return "unavailable";
  }
  return "";
}

nlohmann::json notice_json(const std::optional<journal::Notice>& notice) {
  if (!notice) return nullptr;
  return {{"kind", kind_name(notice->kind)}, {"file", notice->file}, {"reason", notice->reason}};
}

}  // namespace

RecordJournal::RecordJournal(journal::OpenedJournal opened)
    : store_(std::move(opened.store)), notice_(std::move(opened.notice)) {
  // The notice is only printed here; it stays in place for the first restore to hand over.
  if (notice_)
    write_line(stderr,
               "记录日志: ", std::string(kind_name(notice_->kind)) + " " + notice_->file + " " + notice_->reason);
}

std::function<void(std::optional<std::string>)> RecordJournal::logged(
    std::function<void(std::optional<std::string>)> settled) {
  // Captures the shared flag, not `this`, so a late callback does not need the RecordJournal.
  // exchange() returns the earlier value: of fail, fail, success, fail, the first and the last are
  // printed.
  return [failing = failing_, settled = std::move(settled)](std::optional<std::string> error) {
    if (error && !failing->exchange(true)) write_line(stderr, "记录日志写入失败: ", *error);
    if (!error) failing->store(false);
    settled(std::move(error));
  };
}

std::optional<std::int64_t> RecordJournal::append_relay(std::string payload,
                                                        std::function<void(std::optional<std::string>)> settled) {
  // Here `settled` runs on the calling thread, before this function returns.
  if (!store_) {
    settled(std::string(no_journal));
    return std::nullopt;
  }
  return store_->append_relay(std::move(payload), logged(std::move(settled)));
}

void RecordJournal::report(journal::Report report, std::function<void(std::optional<std::string>)> settled) {
  if (!store_) return settled(std::string(no_journal));
  store_->report(std::move(report), logged(std::move(settled)));
}

void RecordJournal::restore(std::function<void(std::string)> done) {
  // Both members are cleared as they are read, so a second restore reports a null notice and
  // false, even if the first one's read failed. Building `extra` now also keeps the callback,
  // which may run on another thread, away from them.
  nlohmann::json extra{{"kept", store_ != nullptr},
                       {"notice", notice_json(std::exchange(notice_, std::nullopt))},
                       {"recovered", std::exchange(main_page_lost_, false)}};
  if (!store_) return done(journal::encode_snapshot({}, extra));
  store_->read([extra, done = std::move(done)](std::variant<journal::Snapshot, std::string> read) mutable {
    if (auto* error = std::get_if<std::string>(&read)) {
      // The page then keeps its table to itself: what it reported as row 1
      // would overwrite the row 1 that could not be read.
      write_line(stderr, "记录日志读取失败: ", *error);
      extra["kept"] = false;
      return done(journal::encode_snapshot({}, extra));
    }
    done(journal::encode_snapshot(std::get<journal::Snapshot>(read), extra));
  });
}

}  // namespace tovrello
