#pragma once

#include <cstdint>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>

// Thin RAII wrappers over the SQLite C interface; a failed call throws
// SqliteError with SQLite's own code and message.
namespace tovrello::store {

struct SqliteError : std::runtime_error {
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  int primary() const { return code & 0xff; }
  int code;  // extended result code
};

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

// Throws the error of the last call on `db` when `code` is not a success.
void check(sqlite3* db, int code);

// Runs SQL text without results.
void execute(sqlite3* db, const char* sql);

// A prepared statement, prepared once and run many times.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);

  // Resets the statement for a new run and clears its parameters.
  Statement& start();
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, double value);
  Statement& bind_null(int index);
  // Steps once; true while there is a row to read.
  bool step();
  // Steps to the end.
  void run();

  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }
  std::string_view text(int column) const;
  double real(int column) const { return sqlite3_column_double(statement_.get(), column); }
  int type(int column) const { return sqlite3_column_type(statement_.get(), column); }

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

}  // namespace tovrello::store
