/*
 * Picks the store file for this run by trying numbered slots in order until one opens. A slot that
 * another instance holds is passed over, a general failure ends the search without a store, and a
 * file judged unreadable or read-only is renamed together with its companions so that the same
 * slot can be opened afresh. The outcome travels back as a store, a notice, or both.
 */
#include "store/folder.hpp"

#include <ctime>
#include <system_error>
#include <variant>

namespace tovrello::store {

namespace fs = std::filesystem;

namespace {

fs::path slot_file(const fs::path& folder, int slot) {
  return folder / (slot == 1 ? std::string("journal.sqlite3") : "journal-" + std::to_string(slot) + ".sqlite3");
}

// Takes the path by value, so += extends a copy; unlike /, it adds no directory separator.
fs::path with_suffix(fs::path file, const std::string& suffix) { return file += suffix; }

// The write-ahead log belongs to its database: a new store must not find
// the old one's log beside it.
constexpr const char* companions[] = {"", "-wal", "-shm"};

fs::path aside_name(const fs::path& file) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int n = 1;; ++n) {
    auto candidate = with_suffix(file, ".unusable-" + std::string(stamp) + (n > 1 ? "-" + std::to_string(n) : ""));
    std::error_code error;
    bool taken = false;
    // A name counts as taken if even one companion exists under it, because a rename would replace
    // that file. A second move within the same second therefore gets "-2" after the stamp.
    for (const char* companion : companions) taken = taken || fs::exists(with_suffix(candidate, companion), error);
    if (!taken) return candidate;
  }
}

// Renames the store and its companions; returns the new name, or the error.
std::variant<fs::path, std::string> move_aside(const fs::path& file) {
  auto aside = aside_name(file);
  for (const char* companion : companions) {
    std::error_code error;
    auto from = with_suffix(file, companion);
    // The log files are often absent, for instance after a clean close, so a missing one is
    // skipped.
    if (!fs::exists(from, error)) continue;
    fs::rename(from, with_suffix(aside, companion), error);
    if (error) return "cannot move " + from.string() + " aside: " + error.message();
  }
  return aside;
}

}  // namespace

OpenedStore open_store(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return {nullptr, Notice{Notice::Kind::unavailable, folder.string(), error.message()}};

  std::optional<Notice> notice;
  for (int slot = 1; slot <= max_instances; ++slot) {
    auto file = slot_file(folder, slot);
    auto opened = TableStore::open(file);
    if (auto* store = std::get_if<std::unique_ptr<TableStore>>(&opened)) {
      if (slot > 1) notice = Notice{Notice::Kind::other_instance, file.string(), ""};
      return {std::move(*store), std::move(notice)};
    }
    const auto& failure = std::get<OpenError>(opened);
    // Only a held file leads on to the next slot; with slots 1 and 2 held, slot 3 opens
    // journal-3.sqlite3.
    if (failure.kind == OpenFailure::in_use) continue;
    if (failure.kind == OpenFailure::failed)
      return {nullptr, Notice{Notice::Kind::unavailable, file.string(), failure.text}};

    auto aside = move_aside(file);
    if (auto* text = std::get_if<std::string>(&aside))
      return {nullptr, Notice{Notice::Kind::unavailable, file.string(), failure.text + "; " + *text}};
    notice = Notice{Notice::Kind::moved_aside, std::get<fs::path>(aside).string(), failure.text};
    // The old file has left this path, so opening it creates an empty store. A second failure is
    // final, which keeps this from moving files aside repeatedly.
    auto fresh = TableStore::open(file);
    if (auto* store = std::get_if<std::unique_ptr<TableStore>>(&fresh)) return {std::move(*store), std::move(notice)};
    return {nullptr, Notice{Notice::Kind::unavailable, file.string(), std::get<OpenError>(fresh).text}};
  }
  // Reached only when every slot reported in_use.
  return {nullptr, Notice{Notice::Kind::unavailable, folder.string(),
                          std::to_string(max_instances) + " running instances hold every store file"}};
}

}  // namespace tovrello::store
