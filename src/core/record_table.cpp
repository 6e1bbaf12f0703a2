/*
 * Puts one set of calls in front of a run's records store, whether it came from the caller or was
 * made here as a fallback. The constructor settles which one is used; later calls pass through to
 * it or, with none, answer at once. Write callbacks share one flag, so a streak of failures prints
 * a single line until a write succeeds. A restore combines the table's contents with the pending
 * notice and lost-page flag, and uses those two up.
 */
#include "core/record_table.hpp"

#include "core/diagnostics.hpp"
#include "json/json.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tovrello {

namespace {

constexpr std::string_view no_store = "this run keeps no records store";

const char* kind_name(store::Notice::Kind kind) {
  switch (kind) {
    case store::Notice::Kind::moved_aside:
      return "moved_aside";
    case store::Notice::Kind::other_instance:
      return "other_instance";
    case store::Notice::Kind::unavailable:
      return "unavailable";
  }
  return "";
}

nlohmann::json notice_json(const std::optional<store::Notice>& notice) {
  if (!notice) return nullptr;
  return {{"kind", kind_name(notice->kind)}, {"file", notice->file}, {"reason", notice->reason}};
}

// Without a store file the page's table works the same on a scratch store
// in a private folder of its own, removed at the end of the run; only relays
// are refused, as nothing would keep them past the run.
std::filesystem::path make_scratch_folder() {
  auto pattern = (std::filesystem::temp_directory_path() / "tovrello-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so pattern must be a writable buffer and holds the
  // real folder name afterwards.
  if (!mkdtemp(pattern.data())) {
    write_line(stderr, "记录存储: ", std::string("cannot make a scratch folder: ") + std::strerror(errno));
    return {};
  }
  return pattern;
}

std::unique_ptr<store::TableStore> scratch_store(const std::filesystem::path& folder) {
  if (folder.empty()) return nullptr;
  auto opened = store::TableStore::open(folder / "table.sqlite3");
  if (auto* store = std::get_if<std::unique_ptr<store::TableStore>>(&opened)) return std::move(*store);
  write_line(stderr, "记录存储: ", std::get<store::OpenError>(opened).text);
  return nullptr;
}

}  // namespace

// durable_ reads store_ after the move into it, which relies on store_ being declared first in the
// class. It is set before the fallback below, so a scratch store leaves it false.
RecordTable::RecordTable(store::OpenedStore opened)
    : store_(std::move(opened.store)), durable_(store_ != nullptr), notice_(std::move(opened.notice)) {
  if (!store_) {
    scratch_folder_ = make_scratch_folder();
    store_ = scratch_store(scratch_folder_);
  }
  // The notice is printed here but stays set, since restore still has to hand it to the page.
  if (notice_)
    write_line(stderr,
               "记录存储: ", std::string(kind_name(notice_->kind)) + " " + notice_->file + " " + notice_->reason);
}

RecordTable::~RecordTable() {
  // The store has to close its file before the folder around it is deleted.
  store_.reset();
  std::error_code ignored;
  if (!scratch_folder_.empty()) std::filesystem::remove_all(scratch_folder_, ignored);
}

std::function<void(std::optional<std::string>)> RecordTable::logged(
    std::function<void(std::optional<std::string>)> settled) {
  // Captures the shared flag rather than this, so the callback does not depend on the table still
  // existing. exchange returns the previous state: for fail, fail, success, fail, only the first
  // and last failures print.
  return [failing = failing_, settled = std::move(settled)](std::optional<std::string> error) {
    if (error && !failing->exchange(true)) write_line(stderr, "记录存储写入失败: ", *error);
    if (!error) failing->store(false);
    settled(std::move(error));
  };
}

std::optional<std::int64_t> RecordTable::append_relay(std::string payload,
                                                      std::function<void(std::optional<std::string>)> settled) {
  // Tests durable_ and not store_, because a scratch store exists but is deleted with the run.
  // settled then runs before this function returns.
  if (!durable_) {
    settled(std::string(no_store));
    return std::nullopt;
  }
  return store_->append_relay(std::move(payload), logged(std::move(settled)));
}

void RecordTable::seen(std::string id_key, std::function<void(std::variant<bool, store::Failure>)> done) {
  if (!store_) return done(store::Failure{std::string(no_store)});
  store_->seen(std::move(id_key), std::move(done));
}

void RecordTable::append(store::NewRow row, std::function<void(std::variant<store::Appended, store::Failure>)> done) {
  if (!store_) return done(store::Failure{std::string(no_store)});
  // Applies the rule of logged to a different result type and shares its flag, so an append
  // failing right after a failed clear prints nothing more.
  store_->append(std::move(row), [failing = failing_, done = std::move(done)](auto appended) {
    auto* failure = std::get_if<store::Failure>(&appended);
    if (failure && !failing->exchange(true)) write_line(stderr, "记录存储写入失败: ", failure->text);
    if (!failure) failing->store(false);
    done(std::move(appended));
  });
}

void RecordTable::clear(std::function<void(std::optional<std::string>)> settled) {
  if (!store_) return settled(std::string(no_store));
  store_->clear(logged(std::move(settled)));
}

void RecordTable::handled(std::vector<std::int64_t> seqs, std::function<void(std::optional<std::string>)> settled) {
  if (!store_) return settled(std::string(no_store));
  store_->handled(std::move(seqs), logged(std::move(settled)));
}

void RecordTable::rows(std::int64_t first, std::int64_t count,
                       std::function<void(std::variant<std::string, store::Failure>)> done) {
  if (!store_) return done(store::Failure{std::string(no_store)});
  store_->rows(first, count, std::move(done));
}

void RecordTable::restore(std::function<void(std::int64_t count)> changed,
                          std::function<void(std::string json_text)> done) {
  // exchange hands over each one-time value and resets it, so a second restore gets a null notice,
  // and recovered is false unless the page was lost again.
  nlohmann::json answer{{"count", 0},
                        {"relays", nlohmann::json::array()},
                        {"kept", durable_},
                        {"notice", notice_json(std::exchange(notice_, std::nullopt))},
                        {"recovered", std::exchange(main_page_lost_, false)}};
  if (!store_) return done(json::write(answer));
  store_->watch(std::move(changed));
  store_->contents(
      [answer, done = std::move(done)](std::variant<store::TableStore::Contents, store::Failure> read) mutable {
        if (auto* failure = std::get_if<store::Failure>(&read)) {
          write_line(stderr, "记录存储读取失败: ", failure->text);
          // A failed read still yields a complete answer, with count 0, no relays and kept false
          // even for a durable store.
          answer["kept"] = false;
          return done(json::write(answer));
        }
        auto& contents = std::get<store::TableStore::Contents>(read);
        answer["count"] = contents.count;
        for (auto& relay : contents.relays)
          answer["relays"].push_back({{"seq", relay.seq}, {"payload", std::move(relay.payload)}});
        done(json::write(answer));
      });
}

}  // namespace tovrello
