#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace tovrello::table_export {

enum class Format { xlsx, csv };

// The "邮箱检查" column's text for a row's comma-joined e-mail addresses.
using EmailChecks = std::string (*)(std::string_view addresses);

struct Request {
  Format format = Format::xlsx;
  bool extra_columns = false;     // "附加整理列": the extra columns after "ID"
  bool merge_duplicates = false;  // "合并重复行": each group of duplicates as one row
  // With the extra columns, the last of them: "邮箱检查" (none when null).
  EmailChecks email_checks = nullptr;
};

struct Exported {
  std::filesystem::path file;
  std::int64_t rows = 0;       // data rows written
  std::int64_t cut_cells = 0;  // workbook cells whose text was cut to fit
};

// Hears how many of the table's rows have been read, of how many.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// The name of an export started at `timestamp_ms`: the time in decimal and
// the format's extension.
std::string export_file_name(std::int64_t timestamp_ms, Format format);

// Writes the store's table (the file `store`, read through a connection of
// its own, in one read transaction) into `folder` as export_file_name(),
// numbered when that name is taken. The file is written under a hidden
// temporary name and renamed into place once complete, so a failed export
// leaves no file. Returns the export or the reason it failed. Any thread;
// slow: run it off the GUI thread.
std::variant<Exported, std::string> export_table(const std::filesystem::path& store,
                                                 const std::filesystem::path& folder, const Request& request,
                                                 std::int64_t timestamp_ms, const Progress& progress);

}  // namespace tovrello::table_export
