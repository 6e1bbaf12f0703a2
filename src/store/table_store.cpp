#include "store/table_store.hpp"

#include "json/json.hpp"
#include "store/sqlite.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <numbers>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace tovrello::store {

namespace {

// Marks the file as this program's store ("Tvr1"); a SQLite file with
// another id is some other program's database and is never written to.
constexpr int application_id = 0x54767231;
// Format 1 kept each row as the page's JSON text.
constexpr int schema_version = 2;

// A commit writes whole pages and flushes them to disk, however little it
// holds. The writer gathers what comes in this long after the first task of
// a round, so that a burst of relays shares its commits; an answer waits at
// most this much longer.
constexpr auto gather_for = std::chrono::milliseconds(2);

// Rows keep each value's kind: TEXT, INTEGER or REAL as the page sent it,
// NULL for a field the record lacks. A group's first row registers its
// place numbers and its name with its place, which later rows are checked
// against.
constexpr const char* schema = R"(
  CREATE TABLE relays (seq INTEGER PRIMARY KEY, payload TEXT NOT NULL);
  CREATE TABLE rows (
    no INTEGER PRIMARY KEY,
    id_key TEXT NOT NULL UNIQUE,
    source, country, city, keyword, name, phone, email, telegram, viber, whatsapp, social,
    address, label, score, website, lat, lng, link, id,
    e164 TEXT NOT NULL,
    phone_kinds TEXT NOT NULL,
    duplicate_of INTEGER,
    collected_at INTEGER NOT NULL
  );
  CREATE INDEX rows_by_group ON rows (coalesce(duplicate_of, no), no);
  CREATE TABLE group_numbers (number TEXT PRIMARY KEY, no INTEGER NOT NULL) WITHOUT ROWID;
  CREATE TABLE group_names (name TEXT NOT NULL, lat REAL NOT NULL, lng REAL NOT NULL, no INTEGER NOT NULL);
  CREATE INDEX group_names_by_name ON group_names (name);
)";

// Listings this close together with the same name are one place.
constexpr double same_place_metres = 50;
constexpr double earth_radius_metres = 6'371'008.8;

// Great-circle distance (haversine).
double distance_metres(Place a, Place b) {
  constexpr double rad = std::numbers::pi / 180;
  double d_lat = (b.lat - a.lat) * rad;
  double d_lng = (b.lng - a.lng) * rad;
  double h = std::pow(std::sin(d_lat / 2), 2) +
             std::cos(a.lat * rad) * std::cos(b.lat * rad) * std::pow(std::sin(d_lng / 2), 2);
  return 2 * earth_radius_metres * std::asin(std::min(1.0, std::sqrt(h)));
}

std::int64_t query_integer(sqlite3* db, const char* sql) {
  Statement statement(db, sql);
  statement.step();
  return statement.integer(0);
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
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
  if (id != application_id) return OpenError{OpenFailure::unreadable, "not a records store"};
  if (version != schema_version)
    return OpenError{OpenFailure::unreadable, "store format " + std::to_string(version) + " is not known"};
  // Reading the schema and the table's last row checks what every start
  // needs; a full check would read the whole file, seconds for a long
  // history. Damage elsewhere fails the reads and writes that meet it, with
  // SQLite's own text, and nothing is written over it.
  query_integer(db, "SELECT count(*) FROM sqlite_schema");
  query_integer(db, "SELECT coalesce(max(no), 0) FROM rows");
  return std::nullopt;
}

void bind_value(Statement& statement, int index, const nlohmann::json& value) {
  if (value.is_string()) statement.bind(index, std::string_view(value.get_ref<const std::string&>()));
  else if (value.is_number_integer() && (value.is_number_unsigned() ? value.get<std::uint64_t>() <= INT64_MAX : true))
    statement.bind(index, value.get<std::int64_t>());
  else if (value.is_number()) statement.bind(index, value.get<double>());
  else statement.bind_null(index);
}

nlohmann::json column_value(const Statement& statement, int column) {
  switch (statement.type(column)) {
    case SQLITE_INTEGER:
      return statement.integer(column);
    case SQLITE_FLOAT:
      return statement.real(column);
    case SQLITE_NULL:
      return nullptr;
    default:
      return std::string(statement.text(column));
  }
}

std::string insert_row_sql() {
  std::string sql = "INSERT INTO rows (no, id_key, ";
  for (const char* field : row_fields) sql += std::string(field) + ", ";
  sql += "e164, phone_kinds, duplicate_of, collected_at) VALUES (?, ?";
  for (std::size_t i = 0; i < row_field_count + 4; ++i) sql += ", ?";
  return sql + ") ON CONFLICT (id_key) DO NOTHING";
}

std::string select_rows_sql() {
  std::string sql = "SELECT no";
  for (const char* field : row_fields) sql += std::string(", ") + field;
  return sql + ", e164, phone_kinds, duplicate_of FROM rows WHERE no >= ? ORDER BY no LIMIT ?";
}

}  // namespace

struct TableStore::Connection {
  explicit Connection(Database opened) : db(std::move(opened)) {}

  Database db;
  std::int64_t count = query_integer(db.get(), "SELECT coalesce(max(no), 0) FROM rows");
  bool rows_changed = false;  // by a task of the batch being written
  Statement begin{db.get(), "BEGIN IMMEDIATE"};
  Statement commit{db.get(), "COMMIT"};
  Statement savepoint{db.get(), "SAVEPOINT task"};
  Statement release{db.get(), "RELEASE task"};
  Statement rollback_to{db.get(), "ROLLBACK TO task"};
  Statement insert_relay{db.get(), "INSERT INTO relays (seq, payload) VALUES (?, ?)"};
  Statement delete_relay{db.get(), "DELETE FROM relays WHERE seq = ?"};
  Statement insert_row{db.get(), insert_row_sql()};
  Statement group_of_number{db.get(), "SELECT no FROM group_numbers WHERE number = ?"};
  Statement groups_of_name{db.get(), "SELECT lat, lng, no FROM group_names WHERE name = ?"};
  Statement add_group_number{db.get(), "INSERT OR IGNORE INTO group_numbers (number, no) VALUES (?, ?)"};
  Statement add_group_name{db.get(), "INSERT INTO group_names (name, lat, lng, no) VALUES (?, ?, ?, ?)"};
  Statement select_key{db.get(), "SELECT 1 FROM rows WHERE id_key = ?"};
  Statement select_rows{db.get(), select_rows_sql()};
  Statement select_relays{db.get(), "SELECT seq, payload FROM relays ORDER BY seq"};

  // Runs `change` as a whole or not at all, leaving the batch's other tasks
  // in when it fails alone.
  template <class Change>
  void atomically(Change&& change) {
    savepoint.start().run();
    try {
      change();
    } catch (const SqliteError&) {
      if (!sqlite3_get_autocommit(db.get())) {
        rollback_to.start().run();
        release.start().run();
      }
      throw;
    }
    release.start().run();
  }

  // The first row of the group that `row` belongs to: the earliest of the
  // groups that share one of its place numbers or lie within reach under
  // its name. Rows are compared with groups' first rows only, so matches
  // never chain.
  std::optional<std::int64_t> group_of(const NewRow& row) {
    std::optional<std::int64_t> earliest;
    auto consider = [&](std::int64_t no) { earliest = std::min(earliest.value_or(no), no); };
    for (const auto& number : row.place_numbers)
      if (group_of_number.start().bind(1, std::string_view(number)).step()) consider(group_of_number.integer(0));
    if (row.place && !row.name_key.empty()) {
      for (groups_of_name.start().bind(1, std::string_view(row.name_key)); groups_of_name.step();) {
        Place first{groups_of_name.real(0), groups_of_name.real(1)};
        if (distance_metres(*row.place, first) <= same_place_metres) consider(groups_of_name.integer(2));
      }
    }
    return earliest;
  }

  void start_group(const NewRow& row, std::int64_t no) {
    for (const auto& number : row.place_numbers)
      add_group_number.start().bind(1, std::string_view(number)).bind(2, no).run();
    if (row.place && !row.name_key.empty())
      add_group_name.start()
          .bind(1, std::string_view(row.name_key))
          .bind(2, row.place->lat)
          .bind(3, row.place->lng)
          .bind(4, no)
          .run();
  }

  Appended append(const NewRow& row) {
    Appended appended;
    atomically([&] {
      if (row.handled_seq) delete_relay.start().bind(1, *row.handled_seq).run();
      auto no = count + 1;
      auto duplicate_of = group_of(row);
      auto& insert = insert_row.start().bind(1, no).bind(2, std::string_view(row.id_key));
      int index = 3;
      for (const auto& value : row.values) bind_value(insert, index++, value);
      insert.bind(index++, std::string_view(row.e164)).bind(index++, std::string_view(row.phone_kinds));
      if (duplicate_of) insert.bind(index++, *duplicate_of);
      else insert.bind_null(index++);
      insert.bind(index, now_ms()).run();
      if (sqlite3_changes(db.get()) == 0) return;  // the id key is in the table
      if (!duplicate_of) start_group(row, no);
      appended = {no, duplicate_of};
    });
    if (appended.no) {
      count = *appended.no;
      rows_changed = true;
    }
    return appended;
  }

  void clear() {
    atomically([&] { execute(db.get(), "DELETE FROM rows; DELETE FROM group_numbers; DELETE FROM group_names;"); });
    count = 0;
    rows_changed = true;
  }

  std::string rows(std::int64_t first, std::int64_t limit) {
    auto list = nlohmann::json::array();
    for (select_rows.start().bind(1, first).bind(2, limit); select_rows.step();) {
      auto& row = list.emplace_back(nlohmann::json::array());
      for (int column = 0; column < static_cast<int>(row_field_count) + 4; ++column)
        row.push_back(column_value(select_rows, column));
    }
    return json::write(list);
  }

  std::vector<PendingRelay> relays() {
    std::vector<PendingRelay> relays;
    for (select_relays.start(); select_relays.step();)
      relays.push_back({select_relays.integer(0), std::string(select_relays.text(1))});
    return relays;
  }
};

std::variant<FileLock, OpenError> FileLock::take(const std::filesystem::path& file) {
  // Read access is enough for flock(), and a lock file that another user left
  // is still readable.
  FileLock lock(::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  if (lock.fd_ < 0) return OpenError{OpenFailure::failed, "cannot open " + file.string() + ": " + std::strerror(errno)};
  if (flock(lock.fd_, LOCK_EX | LOCK_NB) == 0) return lock;
  if (errno == EWOULDBLOCK) return OpenError{OpenFailure::in_use, "another running instance holds " + file.string()};
  return OpenError{OpenFailure::failed, "cannot lock " + file.string() + ": " + std::strerror(errno)};
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  std::swap(fd_, other.fd_);
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

std::variant<std::unique_ptr<TableStore>, OpenError> TableStore::open(const std::filesystem::path& file) {
  FileLock lock;
  if (file != ":memory:") {
    auto taken = FileLock::take(file.string() + ".lock");
    if (auto* error = std::get_if<OpenError>(&taken)) return std::move(*error);
    lock = std::move(std::get<FileLock>(taken));
  }
  sqlite3* raw = nullptr;
  int code =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  try {
    check(db.get(), code);
    if (sqlite3_db_readonly(db.get(), "main") == 1)
      return OpenError{OpenFailure::read_only, "the file cannot be written"};
    // Nothing is written before the file is known to be ours.
    execute(db.get(), "BEGIN IMMEDIATE");
    if (auto error = prepare(db.get())) return *error;
    auto last_seq = query_integer(db.get(), "SELECT coalesce(max(seq), 0) FROM relays");
    execute(db.get(), "COMMIT");
    // A commit is on disk when its completion runs, whatever crashes after.
    execute(db.get(), "PRAGMA journal_mode = WAL");
    execute(db.get(), "PRAGMA synchronous = FULL");
    return std::unique_ptr<TableStore>(
        new TableStore(file, std::move(lock), std::make_unique<Connection>(std::move(db)), last_seq));
  } catch (const SqliteError& error) {
    return OpenError{failure_kind(error), error.what()};
  }
}

TableStore::TableStore(std::filesystem::path file, FileLock lock, std::unique_ptr<Connection> connection,
                       std::int64_t last_seq)
    : file_(std::move(file)),
      lock_(std::move(lock)),
      connection_(std::move(connection)),
      last_seq_(last_seq),
      writer_([this] { write_loop(); }) {}

TableStore::~TableStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

void TableStore::enqueue(Task task) {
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

std::int64_t TableStore::append_relay(std::string payload, Committed committed) {
  auto seq = ++last_seq_;
  enqueue({[this, seq, payload = std::move(payload)] {
             connection_->insert_relay.start().bind(1, seq).bind(2, payload).run();
           },
           std::move(committed)});
  return seq;
}

void TableStore::append(NewRow row, std::function<void(std::variant<Appended, Failure>)> done) {
  auto appended = std::make_shared<Appended>();
  enqueue({[this, appended, row = std::move(row)] { *appended = connection_->append(row); },
           [appended, done = std::move(done)](std::optional<std::string> error) {
             if (error) done(Failure{std::move(*error)});
             else done(*appended);
           }});
}

void TableStore::seen(std::string id_key, std::function<void(std::variant<bool, Failure>)> done) {
  auto found = std::make_shared<bool>(false);
  enqueue({[this, found, id_key = std::move(id_key)] {
             *found = connection_->select_key.start().bind(1, std::string_view(id_key)).step();
           },
           [found, done = std::move(done)](std::optional<std::string> error) {
             if (error) done(Failure{std::move(*error)});
             else done(*found);
           }});
}

void TableStore::clear(Committed committed) {
  enqueue({[this] { connection_->clear(); }, std::move(committed)});
}

void TableStore::handled(std::vector<std::int64_t> seqs, Committed committed) {
  enqueue({[this, seqs = std::move(seqs)] {
             connection_->atomically([&] {
               for (auto seq : seqs) connection_->delete_relay.start().bind(1, seq).run();
             });
           },
           std::move(committed)});
}

void TableStore::rows(std::int64_t first, std::int64_t count,
                      std::function<void(std::variant<std::string, Failure>)> done) {
  auto text = std::make_shared<std::string>();
  enqueue({[this, text, first, count] { *text = connection_->rows(first, count); },
           [text, done = std::move(done)](std::optional<std::string> error) {
             if (error) done(Failure{std::move(*error)});
             else done(std::move(*text));
           }});
}

void TableStore::contents(std::function<void(std::variant<Contents, Failure>)> done) {
  auto contents = std::make_shared<Contents>();
  enqueue({[this, contents] {
             *contents = {connection_->count, connection_->relays()};
           },
           [contents, done = std::move(done)](std::optional<std::string> error) {
             if (error) done(Failure{std::move(*error)});
             else done(std::move(*contents));
           }});
}

void TableStore::watch(std::function<void(std::int64_t count)> changed) {
  std::lock_guard lock(mutex_);
  changed_ = std::move(changed);
}

void TableStore::write_loop() {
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
// full, I/O) fails the whole batch, and the count is read again.
void TableStore::write_batch(std::vector<Task>& batch) {
  auto& c = *connection_;
  sqlite3* db = c.db.get();
  std::vector<std::optional<std::string>> errors(batch.size());
  std::optional<std::string> batch_error;
  c.rows_changed = false;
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
    c.rows_changed = false;
    try {
      c.count = query_integer(db, "SELECT coalesce(max(no), 0) FROM rows");
    } catch (const SqliteError&) {
      // The next append fails the same way, and the count is read again then.
    }
  }
  if (c.rows_changed) {
    std::function<void(std::int64_t)> changed;
    {
      std::lock_guard lock(mutex_);
      changed = changed_;
    }
    if (changed) changed(c.count);
  }
  for (std::size_t i = 0; i < batch.size(); ++i) batch[i].committed(batch_error ? batch_error : errors[i]);
}

}  // namespace tovrello::store
