/*
 * Turns SQLite result codes into exceptions and drives prepared statements through their cycle:
 * start, bind, step, then read columns. The binding calls return the statement so that a run can
 * be written as one chain.
 */
#include "store/sqlite.hpp"

namespace tovrello::store {

// The message is read from the connection, so call this before another call on `db` replaces it.
void check(sqlite3* db, int code) {
  if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE)
    throw SqliteError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

void execute(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* statement = nullptr;
  check(db, sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                               nullptr));
  statement_.reset(statement);
}

Statement& Statement::start() {
  // The result of reset repeats the last step's error, which was thrown then.
  sqlite3_reset(statement_.get());
  // A reset keeps the old bindings; clearing them makes a parameter left unbound NULL instead of
  // the previous run's value.
  sqlite3_clear_bindings(statement_.get());
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  check(db_, sqlite3_bind_int64(statement_.get(), index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLite takes lengths as int; a longer text fails as too big rather than wrapping.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw SqliteError(SQLITE_TOOBIG, "string or blob too big");
  // SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must outlive the run.
  check(db_, sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check(db_, sqlite3_bind_double(statement_.get(), index, value));
  return *this;
}

Statement& Statement::bind_null(int index) {
  check(db_, sqlite3_bind_null(statement_.get(), index));
  return *this;
}

bool Statement::step() {
  int code = sqlite3_step(statement_.get());
  check(db_, code);
  return code == SQLITE_ROW;
}

void Statement::run() {
  while (step()) {
  }
}

std::string_view Statement::text(int column) const {
  // Fetch the text before its length, since this call may convert the value. The view lasts only
  // until the next step or start; NULL gives an empty view.
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
  return {data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column))};
}

}  // namespace tovrello::store
