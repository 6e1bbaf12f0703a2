#pragma once

#include "journal/folder.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tovrello {

// The record journal as the host keeps it for one run: the store (none when
// no journal could be opened), and what the main page hears at its next
// restore: the notice about the journal file (once per run) and whether its
// previous document was lost with its web process.
class RecordJournal {
 public:
  explicit RecordJournal(journal::OpenedJournal opened);

  // Journals a relayed payload and returns its number in the journal (none
  // without a journal); `settled` hears once the record is on disk, or gets
  // the failure text. Callable from any thread.
  std::optional<std::int64_t> append_relay(std::string payload,
                                           std::function<void(std::optional<std::string>)> settled);

  // Applies the main page's report; `settled` as above.
  void report(journal::Report report, std::function<void(std::optional<std::string>)> settled);

  // The JSON text the main page restores from:
  //   {"rows":[...],"relays":[{"seq":n,"payload":"..."}],"kept":bool,
  //    "notice":{"kind":"...","file":"...","reason":"..."}|null,"recovered":bool}
  // GUI thread; `done` may run on any thread.
  void restore(std::function<void(std::string json_text)> done);

  // The store's file (none without a store), for the export's own reads.
  std::optional<std::filesystem::path> store_file() const {
    return store_ ? std::optional(store_->file()) : std::nullopt;
  }

  // The main page's web process ended; its next restore says so. GUI thread.
  void main_page_lost() { main_page_lost_ = true; }

 private:
  std::function<void(std::optional<std::string>)> logged(std::function<void(std::optional<std::string>)> settled);

  std::unique_ptr<journal::Store> store_;
  std::optional<journal::Notice> notice_;
  bool main_page_lost_ = false;
  // One line on standard error per run of failed writes, not one per record.
  std::shared_ptr<std::atomic<bool>> failing_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tovrello
