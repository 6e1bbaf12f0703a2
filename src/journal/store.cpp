#include "journal/store.hpp"

#include "journal/sqlite.hpp"
#include "json/json.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <utility>

namespace tovrello::journal {

namespace {

// Marks the file as this program's journal ("Tvr1"); a SQLite file with
// another id is some other program's database and is never written to.
constexpr int application_id = 0x54767231;
constexpr int schema_version = 1;

// A commit writes whole pages and flushes them to disk, however little it
// holds. The writer gathers what comes in this long after the first task of
// a round, so that a burst of relays shares its commits; an answer waits at
// most this much longer.
constexpr auto gather_for = std::chrono::milliseconds(2);

constexpr const char* schema = R"(
  CREATE TABLE relays (seq INTEGER PRIMARY KEY, payload TEXT NOT NULL);
  CREATE TABLE rows (no INTEGER PRIMARY KEY, row TEXT NOT NULL);
)";

std::int64_t query_integer(sqlite3* db, const char* sql) {
  Statement statement(db, sql);
  statement.step();
  return statement.integer(0);
}

// SQLite's plain error on opening a file comes from the file itself: a
// header it cannot read ("unsupported file format") or a schema it cannot
// parse. Such a file is as unusable as a corrupt one.
OpenFailure failure_kind(const SqliteError& error) {
  switch (error.primary()) {
    case SQLITE_ERROR:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return OpenFailure::unreadable;
    case SQLITE_READONLY:
      return OpenFailure::read_only;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return OpenFailure::in_use;
    default:
      return OpenFailure::failed;
  }
}

// Creates the tables in a new file, or checks that an existing one is ours
// and intact. Runs inside the first write transaction.
std::optional<OpenError> prepare(sqlite3* db) {
  auto id = query_integer(db, "PRAGMA application_id");
  auto version = query_integer(db, "PRAGMA user_version");
  if (id == 0 && query_integer(db, "SELECT count(*) FROM sqlite_schema") == 0) {
    execute(db, schema);
    execute(db, ("PRAGMA application_id = " + std::to_string(application_id)).c_str());
    execute(db, ("PRAGMA user_version = " + std::to_string(schema_version)).c_str());
    return std::nullopt;
  }
  if (id != application_id) return OpenError{OpenFailure::unreadable, "not a record journal"};
  if (version != schema_version)
    return OpenError{OpenFailure::unreadable, "journal format " + std::to_string(version) + " is not known"};
  Statement check(db, "PRAGMA quick_check");
  check.step();
  if (check.text(0) != "ok") return OpenError{OpenFailure::unreadable, "damaged: " + std::string(check.text(0))};
  return std::nullopt;
}

}  // namespace

struct Store::Connection {
  explicit Connection(Database opened) : db(std::move(opened)) {}

  Database db;
  Statement begin{db.get(), "BEGIN IMMEDIATE"};
  Statement commit{db.get(), "COMMIT"};
  Statement savepoint{db.get(), "SAVEPOINT task"};
  Statement release{db.get(), "RELEASE task"};
  Statement rollback_to{db.get(), "ROLLBACK TO task"};
  Statement insert_relay{db.get(), "INSERT INTO relays (seq, payload) VALUES (?, ?)"};
  Statement delete_relay{db.get(), "DELETE FROM relays WHERE seq = ?"};
  Statement put_row{db.get(), "INSERT OR REPLACE INTO rows (no, row) VALUES (?, ?)"};
  Statement clear_rows{db.get(), "DELETE FROM rows"};
  Statement select_rows{db.get(), "SELECT row FROM rows ORDER BY no"};
  Statement select_relays{db.get(), "SELECT seq, payload FROM relays ORDER BY seq"};

  // A report goes in whole or not at all. (A failed single statement, such
  // as a relay's insert, undoes only itself.)
  void apply(const Report& report) {
    savepoint.start().run();
    try {
      if (report.cleared) clear_rows.start().run();
      for (const auto& [no, row] : report.rows) put_row.start().bind(1, no).bind(2, row).run();
      for (auto seq : report.handled) delete_relay.start().bind(1, seq).run();
    } catch (const SqliteError&) {
      if (!sqlite3_get_autocommit(db.get())) {
        rollback_to.start().run();
        release.start().run();
      }
      throw;
    }
    release.start().run();
  }

  // The program stores only JSON rows; one that is not JSON text was damaged
  // outside it and is left out, so that the rest still comes back.
  Snapshot read() {
    Snapshot snapshot;
    for (select_rows.start(); select_rows.step();)
      if (auto row = select_rows.text(0); json::is_json(row)) snapshot.rows.emplace_back(row);
    for (select_relays.start(); select_relays.step();)
      snapshot.relays.push_back({select_relays.integer(0), std::string(select_relays.text(1))});
    return snapshot;
  }
};

std::variant<std::unique_ptr<Store>, OpenError> Store::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  int code =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  try {
    check(db.get(), code);
    if (sqlite3_db_readonly(db.get(), "main") == 1)
      return OpenError{OpenFailure::read_only, "the file cannot be written"};
    // Held for the life of the connection from the first access on, so a
    // second instance fails at once with "database is locked".
    execute(db.get(), "PRAGMA locking_mode = EXCLUSIVE");
    // Nothing is written before the file is known to be ours.
    execute(db.get(), "BEGIN IMMEDIATE");
    if (auto error = prepare(db.get())) return *error;
    auto last_seq = query_integer(db.get(), "SELECT coalesce(max(seq), 0) FROM relays");
    execute(db.get(), "COMMIT");
    // In exclusive mode the WAL needs no shared-memory file. A commit is on
    // disk when its completion runs, whatever crashes after.
    execute(db.get(), "PRAGMA journal_mode = WAL");
    execute(db.get(), "PRAGMA synchronous = FULL");
    std::unique_ptr<Store> store(new Store(std::make_unique<Connection>(std::move(db)), last_seq));
    store->file_ = file;
    return store;
  } catch (const SqliteError& error) {
    return OpenError{failure_kind(error), error.what()};
  }
}

Store::Store(std::unique_ptr<Connection> connection, std::int64_t last_seq)
    : connection_(std::move(connection)), last_seq_(last_seq), writer_([this] { write_loop(); }) {}

Store::~Store() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

void Store::enqueue(Task task) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    // The writer takes the whole queue each round, so only the first task of
    // a round needs to wake it.
    wake = queue_.empty();
    queue_.push_back(std::move(task));
  }
  if (wake) wake_.notify_one();
}

std::int64_t Store::append_relay(std::string payload, Committed committed) {
  auto seq = ++last_seq_;
  enqueue({[this, seq, payload = std::move(payload)] {
             connection_->insert_relay.start().bind(1, seq).bind(2, payload).run();
           },
           std::move(committed)});
  return seq;
}

void Store::report(Report report, Committed committed) {
  for (const auto& [no, row] : report.rows) {
    if (!json::is_json(row)) return committed("row " + std::to_string(no) + " is not JSON text");
  }
  enqueue({[this, report = std::move(report)] { connection_->apply(report); }, std::move(committed)});
}

void Store::read(std::function<void(std::variant<Snapshot, std::string>)> done) {
  auto snapshot = std::make_shared<Snapshot>();
  enqueue({[this, snapshot] { *snapshot = connection_->read(); },
           [snapshot, done = std::move(done)](std::optional<std::string> error) {
             if (error) done(std::move(*error));
             else done(std::move(*snapshot));
           }});
}

void Store::write_loop() {
  for (;;) {
    std::vector<Task> batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      wake_.wait_for(lock, gather_for, [this] { return stopping_; });
      batch.swap(queue_);
    }
    write_batch(batch);
  }
}

// One transaction for the whole batch; a task that fails alone (a text too
// big) leaves the others in. An error that ends the transaction itself (disk
// full, I/O) fails the whole batch.
void Store::write_batch(std::vector<Task>& batch) {
  auto& c = *connection_;
  sqlite3* db = c.db.get();
  std::vector<std::optional<std::string>> errors(batch.size());
  std::optional<std::string> batch_error;
  try {
    c.begin.start().run();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      try {
        batch[i].apply();
      } catch (const SqliteError& error) {
        if (sqlite3_get_autocommit(db)) throw;
        errors[i] = error.what();
      }
    }
    c.commit.start().run();
  } catch (const SqliteError& error) {
    batch_error = error.what();
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  for (std::size_t i = 0; i < batch.size(); ++i) batch[i].committed(batch_error ? batch_error : errors[i]);
}

std::string encode_snapshot(const Snapshot& snapshot, const nlohmann::json& extra) {
  std::size_t size = 32;
  for (const auto& row : snapshot.rows) size += row.size() + 1;
  std::string text;
  text.reserve(size);
  text += R"({"rows":[)";
  for (std::size_t i = 0; i < snapshot.rows.size(); ++i) {
    if (i) text += ',';
    text += snapshot.rows[i];
  }
  text += R"(],"relays":[)";
  for (std::size_t i = 0; i < snapshot.relays.size(); ++i) {
    if (i) text += ',';
    const auto& relay = snapshot.relays[i];
    text += json::write({{"seq", relay.seq}, {"payload", relay.payload}});
  }
  text += ']';
  for (const auto& [key, value] : extra.items()) {
    text += ',';
    text += json::write(key);
    text += ':';
    text += json::write(value);
  }
  text += '}';
  return text;
}

}  // namespace tovrello::journal
