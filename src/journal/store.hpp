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

namespace tovrello::journal {

// Why a journal file cannot be used.
enum class OpenFailure {
  unreadable,  // not SQLite, corrupt, truncated, or another program's database
  read_only,   // readable, but the journal could not be written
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

// The journal's contents: the table as the main page last reported it, and
// the relays it has not handled, oldest first.
struct Snapshot {
  std::vector<std::string> rows;  // JSON texts, in table order
  std::vector<PendingRelay> relays;
};

// What the main page reports in one go, applied in this order.
struct Report {
  bool cleared = false;                                    // the table was emptied first
  std::vector<std::pair<std::int64_t, std::string>> rows;  // `no` and row JSON text, appended or changed
  std::vector<std::int64_t> handled;                       // relays the page has handled
};

// The error text of a failed write, or nothing once the change is committed.
using Committed = std::function<void(std::optional<std::string> error)>;

// The record journal: relayed payloads until the main page has handled them,
// and the main page's table, in one SQLite file (WAL). The file is held
// exclusively while the store is open, so a second running instance finds it
// in use instead of mixing its rows in.
//
// Changes are queued and written by one writer thread: everything that
// queued up while the previous transaction was committing goes into the next
// one (group commit), so a burst costs a few disk syncs, not one per record.
// Completions run on the writer thread, in queue order, after the commit;
// they must not destroy the store.
class Store {
 public:
  static std::variant<std::unique_ptr<Store>, OpenError> open(const std::filesystem::path& file);
  // Writes what is queued, then closes the file.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Queues a relay and returns its sequence number at once; `committed`
  // hears when it is durable or could not be written.
  std::int64_t append_relay(std::string payload, Committed committed);

  // Queues the main page's changes to its table, applied as a whole or not
  // at all. A row text that is not JSON fails the report before it is queued.
  void report(Report report, Committed committed);

  // Reads the journal after everything queued before this call.
  void read(std::function<void(std::variant<Snapshot, std::string>)> done);

  // The store's file, for readers with connections of their own.
  const std::filesystem::path& file() const { return file_; }

 private:
  struct Task {
    std::function<void()> apply;  // runs inside the batch's transaction
    Committed committed;
  };

  struct Connection;
  Store(std::unique_ptr<Connection> connection, std::int64_t last_seq);
  void enqueue(Task task);
  void write_loop();
  void write_batch(std::vector<Task>& batch);

  std::unique_ptr<Connection> connection_;  // used by the writer thread only
  std::filesystem::path file_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> queue_;
  std::atomic<std::int64_t> last_seq_;
  bool stopping_ = false;
  std::thread writer_;  // last: starts once everything above is in place
};

// The JSON text {"rows":[...],"relays":[{"seq":n,"payload":"..."},...]} with
// the members of the object `extra` after them; rows are spliced in as
// stored, so the page parses the table in one pass.
std::string encode_snapshot(const Snapshot& snapshot, const nlohmann::json& extra = nlohmann::json::object());

}  // namespace tovrello::journal
