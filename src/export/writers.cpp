#include "export/writers.hpp"

#include "export/general.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>
#include <xlsxwriter.h>

namespace tovrello::table_export {

namespace {

// The bytes gathered before they go to the file.
constexpr std::size_t csv_buffer_bytes = 1 << 20;

// The most characters (UTF-16 code units) a workbook cell holds.
constexpr std::size_t max_cell_units = 32767;

std::string system_error_text() { return std::strerror(errno); }

constexpr std::array<bool, 256> csv_special = [] {
  std::array<bool, 256> special{};
  for (unsigned char c : {',', '"', '\n', '\r'}) special[c] = true;
  return special;
}();

bool needs_quotes(std::string_view text) {
  if (text == "ID") return true;
  for (unsigned char c : text)
    if (csv_special[c]) return true;
  return false;
}

void append_csv_text(std::string& out, std::string_view text) {
  if (!needs_quotes(text)) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_field(std::string& out, const Value& value) {
  if (auto* text = std::get_if<std::string_view>(&value)) append_csv_text(out, *text);
  else if (auto* whole = std::get_if<std::int64_t>(&value)) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, *whole).ptr);
  } else if (auto* number = std::get_if<double>(&value)) out += format_general(*number);
}

// How many bytes of the UTF-8 `text` make its first `units` UTF-16 code
// units, never ending inside a character.
std::size_t bytes_of_units(std::string_view text, std::size_t units) {
  std::size_t bytes = 0;
  while (bytes < text.size()) {
    auto lead = static_cast<unsigned char>(text[bytes]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::size_t width = length == 4 ? 2 : 1;
    if (width > units) break;
    units -= width;
    bytes += length;
  }
  return std::min(bytes, text.size());
}

// Spreadsheet programs read "_xHHHH_" in a cell's text as the character
// HHHH; a text holding such a sequence itself has its underscore written as
// "_x005F_" so that it reads back as written.
bool is_escape_at(std::string_view text, std::size_t at) {
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
  for (std::size_t i = at + 2; i < at + 6; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

void append_sheet_text(std::string& out, std::string_view text) {
  for (auto found = text.find("_x"); found != std::string_view::npos; found = text.find("_x", found + 1)) {
    if (!is_escape_at(text, found)) continue;
    out.append(text.substr(0, found)).append("_x005F");
    text.remove_prefix(found);
    found = 0;
  }
  out.append(text);
}

void check(lxw_error error, const char* what) {
  if (error != LXW_NO_ERROR) throw WriteError(std::string(what) + ": " + lxw_strerror(error));
}

}  // namespace

CsvWriter::CsvWriter(const std::filesystem::path& file) : path_(file), file_(std::fopen(file.c_str(), "wb")) {
  if (!file_)
    throw WriteError("cannot create the CSV file in " + path_.parent_path().string() + ": " + system_error_text());
  buffer_.reserve(csv_buffer_bytes + (64 << 10));
  buffer_ = "\xEF\xBB\xBF";
}

CsvWriter::~CsvWriter() {
  if (file_) std::fclose(file_);
}

void CsvWriter::write_row(std::span<const Value> values) {
  if (!first_line_) buffer_ += '\n';
  first_line_ = false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) buffer_ += ',';
    append_csv_field(buffer_, values[i]);
  }
  if (buffer_.size() >= csv_buffer_bytes) flush();
}

void CsvWriter::flush() {
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    throw WriteError("cannot write the CSV file into " + path_.parent_path().string() + ": " + system_error_text());
  buffer_.clear();
}

void CsvWriter::finish() {
  flush();
  auto* file = std::exchange(file_, nullptr);
  if (std::fclose(file) != 0)
    throw WriteError("cannot write the CSV file into " + path_.parent_path().string() + ": " + system_error_text());
}

XlsxWriter::XlsxWriter(const std::filesystem::path& file, const std::filesystem::path& scratch_folder)
    : scratch_folder_(scratch_folder.string()) {
  lxw_workbook_options options{};
  // Rows go to a scratch file as they come instead of staying in memory.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = scratch_folder_.data();
  workbook_ = workbook_new_opt(file.c_str(), &options);
  if (!workbook_) throw WriteError("cannot create the workbook " + file.string() + ": " + system_error_text());
  sheet_ = workbook_add_worksheet(workbook_, "Sheet1");
  if (!sheet_) {
    lxw_workbook_free(workbook_);
    throw WriteError("cannot start the sheet of " + file.string());
  }
}

XlsxWriter::~XlsxWriter() {
  if (workbook_) lxw_workbook_free(workbook_);
}

void XlsxWriter::write_row(std::span<const Value> values) {
  if (next_row_ >= LXW_ROW_MAX)
    throw WriteError("a workbook sheet holds at most " + std::to_string(LXW_ROW_MAX) +
                     " rows: export the table as CSV");
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto column = static_cast<lxw_col_t>(i);
    if (auto* text = std::get_if<std::string_view>(&values[i])) write_text(column, *text);
    else if (auto* whole = std::get_if<std::int64_t>(&values[i]))
      check(worksheet_write_number(sheet_, next_row_, column, static_cast<double>(*whole), nullptr), "write a number");
    else if (auto* number = std::get_if<double>(&values[i]))
      check(worksheet_write_number(sheet_, next_row_, column, *number, nullptr), "write a number");
  }
  ++next_row_;
}

void XlsxWriter::write_text(int column, std::string_view text) {
  // Each character takes at most one code unit per UTF-8 byte.
  if (text.size() > max_cell_units) {
    auto fits = bytes_of_units(text, max_cell_units);
    if (fits < text.size()) ++cut_cells_;
    text = text.substr(0, fits);
  }
  text_.clear();
  append_sheet_text(text_, text);
  check(worksheet_write_string(sheet_, next_row_, static_cast<lxw_col_t>(column), text_.c_str(), nullptr),
        "write a text");
}

void XlsxWriter::finish() {
  // The writer does not check its writes of the sheet's scratch file; a
  // sheet cut short there (a full disk) must not make a complete-looking file.
  auto* scratch = sheet_->optimize_tmpfile;
  if (scratch && (std::fflush(scratch) != 0 || std::ferror(scratch)))
    throw WriteError("cannot write the workbook's sheet into " + scratch_folder_ + ": " + system_error_text());
  errno = 0;
  auto error = workbook_close(std::exchange(workbook_, nullptr));
  if (error == LXW_NO_ERROR) return;
  std::string text = std::string("cannot write the workbook: ") + lxw_strerror(error);
  if (errno != 0) text += " (" + system_error_text() + ")";
  throw WriteError(text);
}

}  // namespace tovrello::table_export
