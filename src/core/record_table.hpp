#pragma once

#include "store/folder.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tovrello {

// The records table as the host keeps it for one run: the store (a scratch
// file for this run alone when no store file could be opened, so the table
// still works and can be exported), and what the main page hears at its next restore: the notice about
// the store file (once per run) and whether its previous document was lost
// with its web process.
//
// Every `done` and `settled` may run on any thread; the calls are callable
// from any thread unless they say otherwise.
class RecordTable {
 public:
  explicit RecordTable(store::OpenedStore opened);
  // Closes the store; a scratch store's folder goes with it.
  ~RecordTable();
  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;

  // Stores a relayed payload until the main page has handled it and returns
  // its number (none without a store file); `settled` hears once the
  // payload is on disk, or gets the failure text.
  std::optional<std::int64_t> append_relay(std::string payload,
                                           std::function<void(std::optional<std::string>)> settled);

  // TableStore::append, seen, clear, handled and rows, or the failure text
  // without a store.
  void seen(std::string id_key, std::function<void(std::variant<bool, store::Failure>)> done);
  void append(store::NewRow row, std::function<void(std::variant<store::Appended, store::Failure>)> done);
  void clear(std::function<void(std::optional<std::string>)> settled);
  void handled(std::vector<std::int64_t> seqs, std::function<void(std::optional<std::string>)> settled);
  void rows(std::int64_t first, std::int64_t count,
            std::function<void(std::variant<std::string, store::Failure>)> done);

  // The JSON text the main page starts from:
  //   {"count":n,"relays":[{"seq":n,"payload":"..."}],"kept":bool,
  //    "notice":{"kind":"...","file":"...","reason":"..."}|null,"recovered":bool}
  // From then on `changed(count)` hears of each commit that changed the
  // table. GUI thread.
  void restore(std::function<void(std::int64_t count)> changed, std::function<void(std::string json_text)> done);

  // The store's file, for the export's own reads; none when not even a
  // scratch store could be made.
  std::optional<std::filesystem::path> store_file() const {
    return store_ ? std::optional(store_->file()) : std::nullopt;
  }

  // The main page's web process ended; its next restore says so. GUI thread.
  void main_page_lost() { main_page_lost_ = true; }

 private:
  std::function<void(std::optional<std::string>)> logged(std::function<void(std::optional<std::string>)> settled);

  std::filesystem::path scratch_folder_;  // set for a store of this run alone
  std::unique_ptr<store::TableStore> store_;
  bool durable_;  // the store outlives the run
  std::optional<store::Notice> notice_;
  bool main_page_lost_ = false;
  // One line on standard error per run of failed writes, not one per record.
  std::shared_ptr<std::atomic<bool>> failing_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tovrello
