#pragma once

#include "export/table.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

struct lxw_workbook;
struct lxw_worksheet;

namespace tovrello::table_export {

// Thrown when a file cannot be written; the text says why.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes one sheet, row by row, into a file. Throws WriteError.
class SheetWriter {
 public:
  virtual ~SheetWriter() = default;
  virtual void write_row(std::span<const Value> values) = 0;
  // Completes the file; nothing is complete before.
  virtual void finish() = 0;
  // Cells whose text was cut to fit.
  virtual std::int64_t cut_cells() const { return 0; }
};

// CSV: UTF-8 with a byte-order mark, "\n" between lines and none after the
// last; numbers in the General format; a field quoted when it holds a
// comma, a double quote, a line feed or a carriage return (common readers
// end a row at either), or is exactly "ID".
class CsvWriter final : public SheetWriter {
 public:
  explicit CsvWriter(const std::filesystem::path& file);
  ~CsvWriter() override;
  void write_row(std::span<const Value> values) override;
  void finish() override;

 private:
  void flush();

  std::filesystem::path path_;
  std::FILE* file_;
  std::string buffer_;
  bool first_line_ = true;
};

// XLSX with one sheet "Sheet1": numbers as numeric cells, texts as text
// cells, absent values as no cell. A workbook cell holds at most 32,767
// characters: a longer text is cut there, and counted.
class XlsxWriter final : public SheetWriter {
 public:
  // `scratch_folder`: where the writer keeps the sheet until the file is
  // complete.
  XlsxWriter(const std::filesystem::path& file, const std::filesystem::path& scratch_folder);
  ~XlsxWriter() override;
  void write_row(std::span<const Value> values) override;
  void finish() override;
  std::int64_t cut_cells() const override { return cut_cells_; }

 private:
  void write_text(int column, std::string_view text);

  std::string scratch_folder_;
  lxw_workbook* workbook_;
  lxw_worksheet* sheet_;
  std::uint32_t next_row_ = 0;
  std::int64_t cut_cells_ = 0;
  std::string text_;  // the text of the cell being written, NUL-terminated
};

}  // namespace tovrello::table_export
