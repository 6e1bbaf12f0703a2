#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace tovrello::store {

// Why a store file cannot be used.
enum class OpenFailure {
  unreadable,  // not SQLite, corrupt, truncated, another program's database or an unknown format
  read_only,   // readable, but the store could not be written
  in_use,      // another running instance holds it
  failed,      // anything else (missing folder, out of memory, ...)
};

struct OpenError {
  OpenFailure kind;
  std::string text;
};

// A relayed payload that the main page has not handled yet.
struct PendingRelay {
  std::int64_t seq;
  std::string payload;
};

// The table's fields as the main page builds a row, in column order; `no`
// is the store's to give.
inline constexpr const char* row_fields[] = {
    "source", "country", "city",  "keyword", "name",    "phone", "email", "telegram", "viber", "whatsapp",
    "social", "address", "label", "score",   "website", "lat",   "lng",   "link",     "id",
};
inline constexpr std::size_t row_field_count = std::size(row_fields);

struct Place {
  double lat;
  double lng;
};

// A row to append, with what the duplicate rule and the export read.
struct NewRow {
  std::string id_key;                       // the seen-id key; one key for every record without id
  std::vector<nlohmann::json> values;       // row_fields' values: text, number or null (field absent)
  std::string e164;                         // the row's numbers, comma-joined
  std::string phone_kinds;                  // their kinds, parallel to e164
  std::vector<std::string> place_numbers;   // E.164 numbers of a kind that belongs to one place
  std::string name_key;                     // the normalised name; empty when the row is not told by name
  std::optional<Place> place;               // where the listing is, when its coordinates are usable
  std::optional<std::int64_t> handled_seq;  // the relay that brought the row, handled with its append
};

// What an append came to.
struct Appended {
  std::optional<std::int64_t> no;            // none: the id key is already in the table
  std::optional<std::int64_t> duplicate_of;  // the first row of the row's duplicate group
};

// An flock()ed file, held until destruction; an empty lock holds nothing.
class FileLock {
 public:
  FileLock() = default;
  // Takes the lock on `file` (created when missing), or says why not:
  // in_use when another open file holds it.
  static std::variant<FileLock, OpenError> take(const std::filesystem::path& file);
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Why a change or read failed, as SQLite says.
struct Failure {
  std::string text;
};

// The error text of a failed write, or nothing once the change is committed.
using Committed = std::function<void(std::optional<std::string> error)>;

// The records table and the relays the main page has not handled yet, in one
// SQLite file (WAL). A lock file beside it (the file's name + ".lock") is
// held while the store is open, so a second running instance finds it in use
// instead of mixing its rows in; readers with connections of their own (the
// export) read the file meanwhile.
//
// Every change and read is queued and run by one writer thread, in queue
// order: everything that queued up while the previous transaction was
// committing goes into the next one (group commit), so a burst costs a few
// disk syncs, not one per record. Completions run on the writer thread, in
// queue order, after the commit; they must not destroy the store.
class TableStore {
 public:
  // `file` may be ":memory:": a store for this run only, without lock file.
  static std::variant<std::unique_ptr<TableStore>, OpenError> open(const std::filesystem::path& file);
  // Writes what is queued, then closes the file.
  ~TableStore();
  TableStore(const TableStore&) = delete;
  TableStore& operator=(const TableStore&) = delete;

  // Queues a relay and returns its sequence number at once; `committed`
  // hears when it is durable or could not be written.
  std::int64_t append_relay(std::string payload, Committed committed);

  // Appends the row as number count + 1 unless its id key is in the table
  // (checked and numbered at once, in queue order), and marks its relay
  // handled either way. `done` hears once that is committed, or the error.
  void append(NewRow row, std::function<void(std::variant<Appended, Failure>)> done);

  // Whether a row with this id key is in the table, after everything queued
  // before this call.
  void seen(std::string id_key, std::function<void(std::variant<bool, Failure>)> done);

  // Empties the table in one transaction; the next row is number 1.
  void clear(Committed committed);

  // The relays the main page has handled without appending a row.
  void handled(std::vector<std::int64_t> seqs, Committed committed);

  // Up to `count` rows from number `first` on, as the JSON text of a list of
  // [no, ...row_fields' values, e164, phone_kinds, duplicate_of].
  void rows(std::int64_t first, std::int64_t count, std::function<void(std::variant<std::string, Failure>)> done);

  // The number of rows and the relays not handled, oldest first, after
  // everything queued before this call.
  struct Contents {
    std::int64_t count;
    std::vector<PendingRelay> relays;
  };
  void contents(std::function<void(std::variant<Contents, Failure>)> done);

  // Called with the number of rows after each commit that changed the
  // table, before that commit's completions; replaces the previous
  // watcher. Runs on the writer thread.
  void watch(std::function<void(std::int64_t count)> changed);

  // The store's file, for readers with connections of their own. Any thread.
  const std::filesystem::path& file() const { return file_; }

 private:
  struct Task {
    std::function<void()> apply;  // runs inside the batch's transaction
    Committed committed;
  };

  struct Connection;
  TableStore(std::filesystem::path file, FileLock lock, std::unique_ptr<Connection> connection, std::int64_t last_seq);
  void enqueue(Task task);
  void write_loop();
  void write_batch(std::vector<Task>& batch);

  std::filesystem::path file_;
  FileLock lock_;
  std::unique_ptr<Connection> connection_;  // used by the writer thread only

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> queue_;
  std::function<void(std::int64_t)> changed_;
  std::atomic<std::int64_t> last_seq_;
  bool stopping_ = false;
  std::thread writer_;  // last: starts once everything above is in place
};

}  // namespace tovrello::store
