#include "export/export_table.hpp"

#include "core/download_names.hpp"
#include "export/table.hpp"
#include "export/writers.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <span>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrello::table_export {

namespace {

// Progress is told after this many rows read.
constexpr std::int64_t rows_per_progress = 1000;
// The header of the column that Request::email_checks fills.
constexpr std::string_view email_checks_header = "邮箱检查";
// How long a read waits for the store's writer to finish a checkpoint.
constexpr int busy_wait_ms = 5000;

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The store's table, read row by row in table order (or group by group)
// through a read-only connection of its own, in one read transaction: the
// export holds the table as it was when it began, while the store goes on
// writing.
class TableReader {
 public:
  TableReader(const std::filesystem::path& store, bool grouped) {
    sqlite3* raw = nullptr;
    int code = sqlite3_open_v2(store.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(raw);
    check(code);
    sqlite3_busy_timeout(db_.get(), busy_wait_ms);
    check(sqlite3_exec(db_.get(), "BEGIN", nullptr, nullptr, nullptr));
    std::string sql = "SELECT ";
    for (auto column : field_columns) sql.append(column).append(",");
    sql.pop_back();
    sql += grouped ? " FROM rows ORDER BY coalesce(duplicate_of, no), no" : " FROM rows ORDER BY no";
    count_ = prepare("SELECT count(*) FROM rows");
    select_ = prepare(sql);
  }

  std::int64_t count() {
    step(count_.get());
    return sqlite3_column_int64(count_.get(), 0);
  }

  // Reads the next row into `row`; false after the last. The row's texts
  // stay valid until the next call.
  bool next(Row& row) {
    if (!step(select_.get())) return false;
    for (std::size_t i = 0; i < field_count; ++i) row.values[i] = value(static_cast<int>(i));
    return true;
  }

 private:
  struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

  void check(int code) const {
    if (code != SQLITE_OK) throw StoreError(std::string("the table cannot be read: ") + sqlite3_errmsg(db_.get()));
  }

  Statement prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr));
    return Statement(statement);
  }

  bool step(sqlite3_stmt* statement) {
    int code = sqlite3_step(statement);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    check(code);
    return false;
  }

  Value value(int column) const {
    auto* statement = select_.get();
    switch (sqlite3_column_type(statement, column)) {
      case SQLITE_INTEGER:
        return sqlite3_column_int64(statement, column);
      case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
      case SQLITE_NULL:
        return std::monostate{};
      default: {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
      }
    }
  }

  std::unique_ptr<sqlite3, CloseDatabase> db_;
  Statement count_;
  Statement select_;
};

// A hidden file beside the export's final name, removed unless it was
// renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const std::filesystem::path& folder, const std::string& name) {
    auto pattern = (folder / ("." + name + ".XXXXXX")).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0)
      throw WriteError("cannot write into the download folder " + folder.string() + ": " + std::strerror(errno));
    // As a download is made under the usual umask; mkstemp makes it private.
    fchmod(fd, 0644);
    close(fd);
    path_ = pattern;
  }
  ~TemporaryFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Gives the file the name `name` in `folder`, or the first free numbered
  // name: an existing file is never replaced.
  std::filesystem::path rename_to(const std::filesystem::path& folder, const std::string& name) {
    for (int n = 0;; ++n) {
      auto target = folder / (n == 0 ? name : numbered_name(name, n));
      if (renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        path_.clear();
        return target;
      }
      if (errno != EEXIST) throw WriteError("cannot name the file " + target.string() + ": " + std::strerror(errno));
    }
  }

 private:
  std::filesystem::path path_;
};

std::unique_ptr<SheetWriter> make_writer(Format format, const std::filesystem::path& file,
                                         const std::filesystem::path& folder) {
  if (format == Format::csv) return std::make_unique<CsvWriter>(file);
  return std::make_unique<XlsxWriter>(file, folder);
}

// The `no` of the first row of the row's group of duplicates (`no` is the
// table's integer key).
std::int64_t group_of(const Row& row) {
  if (auto* first = std::get_if<std::int64_t>(&row[Field::duplicate_of])) return *first;
  return std::get<std::int64_t>(row[Field::no]);
}

// Reads the table and writes its rows (each group of duplicates as one
// merged row when asked); returns how many rows were written.
std::int64_t write_rows(TableReader& reader, SheetWriter& writer, const Request& request, const Progress& progress) {
  auto columns = export_columns(request.extra_columns);
  auto email_checks = request.extra_columns ? request.email_checks : nullptr;
  auto width = columns.size() + (email_checks ? 1 : 0);
  std::array<Value, 32> values;
  std::string checks;  // the row's "邮箱检查" text, while the row is written
  std::int64_t written = 0;
  auto write = [&](const Row& row) {
    for (std::size_t i = 0; i < columns.size(); ++i) values[i] = columns[i].value(row);
    if (email_checks) {
      auto* addresses = std::get_if<std::string_view>(&row[Field::email]);
      checks = email_checks(addresses ? *addresses : std::string_view());
      values[columns.size()] = std::string_view(checks);
    }
    writer.write_row(std::span(values).first(width));
    ++written;
  };
  for (std::size_t i = 0; i < columns.size(); ++i) values[i] = columns[i].header;
  values[columns.size()] = std::string_view(email_checks_header);
  writer.write_row(std::span(values).first(width));

  auto total = reader.count();
  std::int64_t read = 0;
  Row row;
  OwnedRow group;
  std::optional<std::int64_t> group_no;
  while (reader.next(row)) {
    if (++read % rows_per_progress == 0) progress(read, total);
    if (!request.merge_duplicates) {
      write(row);
      continue;
    }
    // Rows come group by group, each group's first row first.
    auto no = group_of(row);
    if (no == group_no) {
      group.merge(row);
      continue;
    }
    if (group_no) write(group.row());
    group.assign(row);
    group_no = no;
  }
  if (group_no) write(group.row());
  progress(read, total);
  return written;
}

}  // namespace

std::string export_file_name(std::int64_t timestamp_ms, Format format) {
  return std::to_string(timestamp_ms) + (format == Format::xlsx ? ".xlsx" : ".csv");
}

std::variant<Exported, std::string> export_table(const std::filesystem::path& store,
                                                 const std::filesystem::path& folder, const Request& request,
                                                 std::int64_t timestamp_ms, const Progress& progress) {
  try {
    TableReader reader(store, request.merge_duplicates);
    auto name = export_file_name(timestamp_ms, request.format);
    TemporaryFile temporary(folder, name);
    Exported exported;
    {
      auto writer = make_writer(request.format, temporary.path(), folder);
      exported.rows = write_rows(reader, *writer, request, progress);
      writer->finish();
      exported.cut_cells = writer->cut_cells();
    }
    exported.file = temporary.rename_to(folder, name);
    return exported;
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
}

}  // namespace tovrello::table_export
