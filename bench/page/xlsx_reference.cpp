// The export benchmark's reference: libxlsxwriter in constant-memory mode
// writing the same rows to an XLSX file.
//
//   xlsx_reference <rows file> <output.xlsx>
//
// The rows file holds one line per worksheet row (header first), fields
// separated by tabs: empty for no cell, "n" followed by a number, or "s"
// followed by a text in which "\\", "\t" and "\n" stand for a backslash, a
// tab and a line feed. The rows are read before the clock starts; the
// program prints {"ms": <time to write and close the workbook>}.
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using Cell = std::variant<std::monostate, double, std::string>;
using Row = std::vector<Cell>;

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
  }
  return out;
}

Cell parse_cell(std::string_view field) {
  if (field.empty()) return {};
  if (field[0] == 'n') return std::strtod(std::string(field.substr(1)).c_str(), nullptr);
  return unescape(field.substr(1));
}

std::vector<Row> read_rows(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(1);
  }
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    Row row;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      row.push_back(parse_cell(std::string_view(line).substr(start, tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void check(lxw_error error, const char* what) {
  if (error == LXW_NO_ERROR) return;
  std::fprintf(stderr, "%s: %s\n", what, lxw_strerror(error));
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xlsx_reference <rows file> <output.xlsx>\n");
    return 2;
  }
  const std::vector<Row> rows = read_rows(argv[1]);

  const auto start = std::chrono::steady_clock::now();
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(argv[2], &options);
  if (!workbook) {
    std::fprintf(stderr, "cannot create %s\n", argv[2]);
    return 1;
  }
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      if (const auto* number = std::get_if<double>(&rows[r][c])) {
        check(worksheet_write_number(sheet, row, col, *number, nullptr), "write_number");
      } else if (const auto* text = std::get_if<std::string>(&rows[r][c])) {
        check(worksheet_write_string(sheet, row, col, text->c_str(), nullptr), "write_string");
      }
    }
  }
  check(workbook_close(workbook), "workbook_close");
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("{\"ms\": %.1f}\n", elapsed.count());
  return 0;
}
