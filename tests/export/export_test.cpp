// Exports of small stores made here through the records store, read back as
// spreadsheet users' tools read them: XLSX by openpyxl (texts decoded as
// spreadsheet programs decode them), CSV byte for byte.
#include "export/export_table.hpp"
#include "store/table_store.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace tovrello::table_export {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The column names in output order, 19 in all: index 0 is the row's number and index 18 the ID.
// The last heading is quoted because the CSV quotes a field that reads exactly ID; the case table
// below expects the same of a name.
const std::string header_line =
    "序号,来源,搜索词,名称,电话,邮箱,标签,评分,地址,纬度,经度,国家,城市,官网,详情链接,telegram,viber,whatsapp,\"ID\"";
// The UTF-8 byte order mark that every expected CSV text starts with. File texts are compared
// whole, so an expectation without it fails.
const std::string bom = "\xEF\xBB\xBF";

// The workbook as [kind, value] per cell (null for no cell), row by row.
const char* const read_xlsx = R"(
import json, re, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
decode = lambda t: re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), t)
cell = lambda v: None if v is None else ['str', decode(v)] if isinstance(v, str) else [type(v).__name__, v]
print(json.dumps({'sheets': book.sheetnames,
                  'rows': [[cell(v) for v in row] for row in book.active.iter_rows(values_only=True)]}))
)";

// Binary mode keeps \r and \n as they were written, which the byte comparisons need. A file that
// cannot be opened reads as an empty text, not as an error.
std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the Python reader on a workbook and parses the JSON it prints. The process id in the
// script's name keeps test processes running side by side from overwriting each other's script.
// The machine needs openpyxl for /usr/bin/python3.
json read_workbook(const fs::path& file) {
  auto script = fs::temp_directory_path() / ("tovrello-read-xlsx-" + std::to_string(getpid()) + ".py");
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before the interpreter opens it.
  std::ofstream(script) << read_xlsx;
  std::string command = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'";
  std::FILE* out = popen(command.c_str(), "r");
  std::string text;
  char buffer[65536];
  // Reads to the end of the output before pclose waits for the exit: a child still writing into a
  // full pipe would not finish.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  EXPECT_EQ(pclose(out), 0) << text;
  fs::remove(script);
  return json::parse(text);
}

// Splits at \n alone, so a quoted field with a line break spreads over two entries and a \r stays
// in its line. A last line without a line break still counts.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line, '\n');) lines.push_back(line);
  return lines;
}

// Sorted, since a directory iterator gives entries in no defined order.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a scratch folder of its own with an open store and an empty download folder.
// Rows go in through the store's own append, while exports open the store's file by its path, so
// each export here reads beside a store that is still open.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tovrello-export-XXXXXX";
    scratch_ = mkdtemp(pattern);
    downloads_ = scratch_ / "Downloads";
    fs::create_directory(downloads_);
    auto opened = store::TableStore::open(store());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<store::TableStore>>(opened));
    store_ = std::move(std::get<std::unique_ptr<store::TableStore>>(opened));
  }
  void TearDown() override {
    // Closing the store comes first: its destructor still writes what is queued and then closes
    // the file, which must happen before the folder goes.
    store_.reset();
    fs::remove_all(scratch_);
  }

  // Beside the download folder and not in it, so that a listing of the downloads shows nothing but
  // what exports left there.
  fs::path store() const { return scratch_ / "store.sqlite3"; }

  // Appends rows given as {field: value}, numbered on from the last; each
  // row has an id key of its own. A row with "duplicate_of": n is made a
  // duplicate of row n through a place number they share.
  void add_rows(const json& rows) {
    for (const auto& row : rows) {
      store::NewRow added;
      // Counted up before use: the first row gets key #1 and number 1. The key differs for each
      // row, so no append is refused as already seen.
      added.id_key = "#" + std::to_string(++appended_);
      // Values go in the order of row_fields, as the store expects; a field the test leaves out
      // becomes null.
      for (const char* field : store::row_fields) added.values.push_back(row.value(field, json()));
      added.e164 = row.value("e164", "");
      added.phone_kinds = row.value("phone_kinds", "");
      // A row without "duplicate_of" falls back to its own number. Rows 1 and 2 get group-1 and
      // group-2, and a row 3 with "duplicate_of": 1 gets group-1 and so joins row 1. The name key
      // and place stay unset, so equal names alone group nothing.
      added.place_numbers = {"group-" + std::to_string(row.value("duplicate_of", appended_))};
      std::promise<std::variant<store::Appended, store::Failure>> done;
      store_->append(std::move(added), [&](auto result) { done.set_value(std::move(result)); });
      // Waits for the commit, which the store reports on its writer thread. This keeps `done`
      // alive while the callback refers to it, and an export started afterwards sees the row.
      auto result = done.get_future().get();
      ASSERT_TRUE(std::holds_alternative<store::Appended>(result));
      EXPECT_EQ(std::get<store::Appended>(result).no, appended_);
    }
  }

  // The default timestamp becomes the file's name, as in 1752537600123.csv, so repeated exports in
  // one test compete for the same name. The callback ignores its two numbers.
  std::variant<Exported, std::string> run(Request request, std::int64_t timestamp = 1752537600123) {
    return export_table(store(), downloads_, request, timestamp, [](std::int64_t, std::int64_t) {});
  }

  Exported exported(Request request, std::int64_t timestamp = 1752537600123) {
    auto result = run(request, timestamp);
    // An error text is recorded as a test failure first; std::get then throws, which ends the test
    // with the reason already reported.
    if (auto* error = std::get_if<std::string>(&result)) ADD_FAILURE() << *error;
    return std::get<Exported>(result);
  }

  // The CSV's lines after the header, split into fields by a comma alone
  // (for rows whose texts hold none).
  std::string csv_of(Request request) {
    // Sets the format here, so a test can pass {} for the default request. The path comes from the
    // result, since a second export in the same test gets a numbered name.
    request.format = Format::csv;
    return file_text(exported(request).file);
  }

  json workbook_of(Request request) {
    request.format = Format::xlsx;
    return read_workbook(exported(request).file);
  }

  fs::path scratch_;
  fs::path downloads_;
  std::unique_ptr<store::TableStore> store_;
  // The number of the last row appended. It also makes the id keys and default groups, and is
  // checked against the number the store gives.
  std::int64_t appended_ = 0;
};

// Absent fields, such as the source, and empty texts, such as the phone, both come out as empty
// CSV fields, and a numeric id stays a number in the workbook.
TEST_F(ExportTest, SingleRowOfIdAndName) {
  add_rows(json::array({{{"id", 7},
                         {"name", "Cafe"},
                         {"phone", ""},
                         {"email", ""},
                         {"telegram", ""},
                         {"viber", ""},
                         {"whatsapp", ""},
                         {"social", ""},
                         {"e164", ""},
                         {"phone_kinds", ""}}}));
  EXPECT_EQ(csv_of({}), bom + header_line + "\n1,,,Cafe,,,,,,,,,,,,,,,7");

  auto book = workbook_of({});
  EXPECT_EQ(book["sheets"], json::array({"Sheet1"}));
  auto headers = json::array();
  for (auto header : {"序号", "来源", "搜索词", "名称", "电话", "邮箱", "标签", "评分", "地址", "纬度", "经度", "国家",
                      "城市", "官网", "详情链接", "telegram", "viber", "whatsapp", "ID"})
    headers.push_back({"str", header});
  EXPECT_EQ(book["rows"][0], headers);
  // libxlsxwriter writes no cell for an empty text: the comma-joined fields
  // that are empty read back as empty cells.
  json row = json::array({{"int", 1}, nullptr, nullptr, {"str", "Cafe"}});
  // Name is column 3 and ID column 18, so columns 4 to 17 are the empty ones.
  for (int i = 4; i < 18; ++i) row.push_back(nullptr);
  row.push_back({"int", 7});
  EXPECT_EQ(book["rows"][1], row);
}

// The table rows of tests/fixtures/export/records.json: the files are those
// the page wrote before the host did, the CSV byte for byte. libxlsxwriter
// writes no cell for an empty text, the one difference in the workbook.
TEST_F(ExportTest, FilesAreThoseOfBefore) {
  add_rows(json::parse(file_text(EXPORT_FIXTURES "/rows.json")));
  EXPECT_EQ(csv_of({}), file_text(EXPORT_FIXTURES "/records.csv"));
  auto before = read_workbook(EXPORT_FIXTURES "/records.xlsx");
  // Only the older workbook is adjusted; the new one is compared as read, so an empty text cell
  // appearing in it would fail.
  for (auto& row : before["rows"])
    for (auto& cell : row)
      if (cell == json::array({"str", ""})) cell = nullptr;
  EXPECT_EQ(workbook_of({}), before);
}

// Line breaks stand between lines and not after the last one, so a CSV without rows ends right
// after the header.
TEST_F(ExportTest, EmptyTableIsTheHeaderAlone) {
  EXPECT_EQ(csv_of({}), bom + header_line);
  EXPECT_EQ(workbook_of({})["rows"].size(), 1u);
}

// Each value in the name column and in the latitude column: the CSV field,
// and the workbook cell.
TEST_F(ExportTest, ValuesKeepTheirKindAndTexts) {
  struct Case {
    json value;
    std::string field;
    json cell;
  };
  // A comma, quote or line break puts the CSV field in quotes, with inner quotes doubled. The
  // number 55.755826123457 is shortened to 55.75582612 in the CSV but keeps its full value in the
  // workbook, while the same digits given as text stay whole in both. The reader decodes _x0041_
  // to A, so that text survives only if the workbook holds it escaped.
  const std::vector<Case> cases{
      {"plain", "plain", {"str", "plain"}},
      {"a,b", "\"a,b\"", {"str", "a,b"}},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", {"str", "say \"hi\""}},
      {"a\nb", "\"a\nb\"", {"str", "a\nb"}},
      {"first\rsecond", "\"first\rsecond\"", {"str", "first\rsecond"}},
      {"ID", "\"ID\"", {"str", "ID"}},
      {nullptr, "", nullptr},
      {"55.755826123457", "55.755826123457", {"str", "55.755826123457"}},
      {55.755826123457, "55.75582612", {"float", 55.755826123457}},
      {-0.12, "-0.12", {"float", -0.12}},
      {12345678901234, "12345678901234", {"int", 12345678901234}},
      {" <b>Tom & \"Jerry\"</b>\u0001\t ",
       "\" <b>Tom & \"\"Jerry\"\"</b>\u0001\t \"",
       {"str", " <b>Tom & \"Jerry\"</b>\u0001\t "}},
      {"_x0041_ stays", "_x0041_ stays", {"str", "_x0041_ stays"}},
      {"中文 😀 é", "中文 😀 é", {"str", "中文 😀 é"}},
  };
  json rows = json::array();
  for (const auto& c : cases) rows.push_back({{"id", "x"}, {"name", c.value}, {"lat", c.value}});
  add_rows(rows);

  auto lines = lines_of(csv_of({}));
  auto book = workbook_of({});
  // Row 0 is the header, so case i is in row i + 1; column 3 is the name and column 9 the
  // latitude.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].value.dump());
    EXPECT_EQ(book["rows"][i + 1][3], cases[i].cell);
    EXPECT_EQ(book["rows"][i + 1][9], cases[i].cell);
  }
  // Fields with line breaks span lines; the quoted whole is compared.
  std::string expected = bom + header_line;
  // Six commas lead from the name in column 3 to the latitude in column 9, and nine more to the ID
  // in column 18.
  for (std::size_t i = 0; i < cases.size(); ++i)
    expected += "\n" + std::to_string(i + 1) + ",,," + cases[i].field + ",,,,,," + cases[i].field + ",,,,,,,,,x";
  EXPECT_EQ(file_text(exported({Format::csv}).file), expected);
}

TEST_F(ExportTest, TextsLongerThanACellAreCutInTheWorkbookOnly) {
  std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 code units: never cut in half
  // A cell holds at most 32767 UTF-16 units. The 40000 x's are cut to that. In the second name the
  // emoji would take units 32767 and 32768, so the cut falls before it and leaves 32766 z's. The
  // address and label fit exactly.
  add_rows(json::array({
      {{"id", 1}, {"name", std::string(40000, 'x')}, {"address", std::string(32767, 'y')}},
      {{"id", 2}, {"name", std::string(32766, 'z') + emoji + "tail"}, {"label", std::string(32767, 'l')}},
  }));
  auto result = exported({Format::xlsx});
  // The two names; texts of exactly 32767 units are not counted as cut.
  EXPECT_EQ(result.cut_cells, 2);
  auto rows = read_workbook(result.file)["rows"];
  EXPECT_EQ(rows[1][3][1], std::string(32767, 'x'));
  EXPECT_EQ(rows[1][8][1], std::string(32767, 'y'));
  EXPECT_EQ(rows[2][3][1], std::string(32766, 'z'));
  EXPECT_EQ(rows[2][6][1], std::string(32767, 'l'));
  EXPECT_NE(csv_of({}).find(std::string(40000, 'x') + ","), std::string::npos);
}

// Three listings of one business (the second by its number, the third by
// name and place), a branch elsewhere sharing only a hotline, and a late
// fourth listing of the business: phones written in other forms are one.
const json business = json::array({
    {{"id", "g1"},
     {"source", "谷歌地图"},
     {"name", "Café Müller"},
     {"lat", 52.52},
     {"lng", 13.405},
     {"phone", "030 1234567"},
     {"e164", "+49301234567"},
     {"phone_kinds", "固话"},
     {"email", ""},
     {"telegram", ""},
     {"social", ""},
     {"website", "https://cafe.example"}},
    {{"id", "b1"},
     {"source", "必应地图"},
     {"country", "Germany"},
     {"name", "Cafe Mueller"},
     {"phone", "+49 30 1234567,0800 330 3000"},
     {"e164", "+49301234567,+498003303000"},
     {"phone_kinds", "固话,免费电话"},
     {"email", "info@cafe.example"},
     {"label", "Café"},
     {"duplicate_of", 1}},
    {{"id", "y1"},
     {"source", "Yandex地图"},
     {"country", "Германия"},
     {"name", "CAFÉ MÜLLER"},
     {"lat", 52.5202},
     {"phone", "+49 151 23456789"},
     {"e164", "+4915123456789"},
     {"phone_kinds", "手机"},
     {"telegram", "https://t.me/cafe_mueller"},
     {"social", "https://www.facebook.com/cafemueller"},
     {"email", "info@cafe.example,hr@cafe.example"},
     {"duplicate_of", 1}},
    {{"id", "g2"},
     {"source", "谷歌地图"},
     {"name", "Café Müller"},
     {"phone", "0800 330 3000,089 7654321"},
     {"e164", "+498003303000,+49897654321"},
     {"phone_kinds", "免费电话,固话"}},
    {{"id", "w1"},
     {"phone", "(030) 123-4567,030/1234567"},
     {"e164", "(030) 123-4567,030/1234567"},
     {"phone_kinds", "未识别,未识别"},
     {"whatsapp", "https://wa.me/49301234567"},
     {"duplicate_of", 1}},
});

// The extra columns take indexes 19 to 22 after the ID at 18, so the number of the row that a
// duplicate repeats is at 22. It is empty for the first row of a group.
TEST_F(ExportTest, ExtraColumnsFollowId) {
  add_rows(business);
  auto lines = lines_of(csv_of({Format::csv, true, false}));
  EXPECT_EQ(lines[0], bom + header_line + ",电话E.164,号码类型,社交主页,重复于序号");
  EXPECT_EQ(lines[1],
            "1,谷歌地图,,Café Müller,030 1234567,,,,,52.52,13.405,,,https://cafe.example,,,,,g1,"
            "+49301234567,固话,,");
  EXPECT_TRUE(lines[2].ends_with(",b1,\"+49301234567,+498003303000\",\"固话,免费电话\",,1")) << lines[2];
  auto rows = workbook_of({Format::xlsx, true, false})["rows"];
  EXPECT_EQ(rows[2][22], json::array({"int", 1}));
  EXPECT_EQ(rows[1][22], nullptr);
}

// The host's e-mail checks make the last extra column, from each written
// row's addresses (a merged row's united list).
TEST_F(ExportTest, EmailChecksAreTheLastExtraColumn) {
  add_rows(json::array({{{"email", "a@x.test,b@y.test"}}, {{"id", 2}}, {{"email", "c@z.test"}, {"duplicate_of", 1}}}));
  auto checks = [](std::string_view addresses) { return "checked:" + std::string(addresses); };
  // Row 2 has no address, yet the check still runs on an empty text and its answer is written. The
  // comma in row 1's answer brings the quotes.
  auto lines = lines_of(csv_of({Format::csv, true, false, checks}));
  EXPECT_TRUE(lines[0].ends_with(",重复于序号,邮箱检查")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(",\"checked:a@x.test,b@y.test\"")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(",checked:")) << lines[2];
  auto merged = lines_of(csv_of({Format::csv, true, true, checks}));
  EXPECT_TRUE(merged[1].ends_with(",\"checked:a@x.test,b@y.test,c@z.test\"")) << merged[1];
  // Without the extra columns the check adds nothing, not even its heading.
  EXPECT_EQ(lines_of(csv_of({Format::csv, false, false, checks}))[0], bom + header_line);
}

TEST_F(ExportTest, MergingWritesEachBusinessOnceWithPhonesUnitedByNumber) {
  add_rows(business);
  auto rows = workbook_of({Format::xlsx, true, true})["rows"];
  // The header and two businesses: rows 1, 2, 3 and 5 share group-1, while row 4 stands alone.
  ASSERT_EQ(rows.size(), 3u);
  std::map<std::string, json> first;
  for (std::size_t i = 0; i < rows[0].size(); ++i) first[rows[0][i][1]] = rows[1][i];
  EXPECT_EQ(first["序号"], json::array({"int", 1}));
  EXPECT_EQ(first["ID"], json::array({"str", "g1"}));
  EXPECT_EQ(first["名称"], json::array({"str", "Café Müller"}));
  // Row 2's +49 30 1234567 is the number row 1 already has, and so are both of row 5's spellings,
  // so only the hotline and the mobile number are added. The E.164 column below still lists row
  // 5's two texts, each with its kind.
  EXPECT_EQ(first["电话"], json::array({"str", "030 1234567,0800 330 3000,+49 151 23456789"}));
  EXPECT_EQ(first["邮箱"], json::array({"str", "info@cafe.example,hr@cafe.example"}));
  EXPECT_EQ(first["标签"], json::array({"str", "Café"}));
  // The first row that has a value gives it: row 1 has no country, so row 2's Germany wins over
  // row 3's.
  EXPECT_EQ(first["国家"], json::array({"str", "Germany"}));
  EXPECT_EQ(first["纬度"], json::array({"float", 52.52}));
  EXPECT_EQ(first["telegram"], json::array({"str", "https://t.me/cafe_mueller"}));
  EXPECT_EQ(first["whatsapp"], json::array({"str", "https://wa.me/49301234567"}));
  EXPECT_EQ(first["社交主页"], json::array({"str", "https://www.facebook.com/cafemueller"}));
  EXPECT_EQ(first["电话E.164"],
            json::array({"str", "+49301234567,+498003303000,+4915123456789,(030) 123-4567,030/1234567"}));
  EXPECT_EQ(first["号码类型"], json::array({"str", "固话,免费电话,手机,未识别,未识别"}));
  EXPECT_EQ(first["重复于序号"], nullptr);
  // A merged export keeps the table's numbers and does not count anew, so the second line is row
  // 4. Its hotline is also in the first line, as row 2 lists it too.
  EXPECT_EQ(rows[2][0], json::array({"int", 4}));
  EXPECT_EQ(rows[2][4], json::array({"str", "0800 330 3000,089 7654321"}));

  auto lines = lines_of(csv_of({Format::csv, false, true}));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "4,谷歌地图,,Café Müller,\"0800 330 3000,089 7654321\",,,,,,,,,,,,,,g2");
}

// A taken name gets (1), then (2), before the extension. The xlsx name is still free, because the
// csv files do not occupy it.
TEST_F(ExportTest, TakenNamesAreNumberedAndNeverReplaced) {
  add_rows(json::array({{{"id", 1}}}));
  std::ofstream(downloads_ / "1752537600123.csv") << "mine";
  EXPECT_EQ(exported({Format::csv}).file, downloads_ / "1752537600123 (1).csv");
  EXPECT_EQ(exported({Format::csv}).file, downloads_ / "1752537600123 (2).csv");
  EXPECT_EQ(exported({Format::xlsx}).file, downloads_ / "1752537600123.xlsx");
  EXPECT_EQ(file_text(downloads_ / "1752537600123.csv"), "mine");
}

// While the store is open, a read sees the table as committed when it began;
// a writer in the middle of a transaction neither blocks it nor shows in it.
TEST_F(ExportTest, ReadsBesideTheStoresWriter) {
  add_rows(json::array({{{"id", 1}}}));
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(store().c_str(), &writer), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once. It is free, because add_rows waited for the
  // store's commit. Row 2 is then inserted but left uncommitted during the export.
  ASSERT_EQ(sqlite3_exec(writer,
                         "BEGIN IMMEDIATE; INSERT INTO rows (no, id_key, id, e164, phone_kinds, collected_at) "
                         "VALUES (2, '#2', 2, '', '', 0)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(writer);
  EXPECT_EQ(csv_of({}), bom + header_line + "\n1,,,,,,,,,,,,,,,,,,1");
  EXPECT_EQ(sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
}

TEST_F(ExportTest, FailuresLeaveNoFileAndSayWhy) {
  json rows = json::array();
  // 50 names of 30000 characters make 1.5 million, far beyond the 65536 bytes allowed below.
  for (int i = 0; i < 50; ++i) rows.push_back({{"id", i}, {"name", std::string(30000, 'x')}});
  add_rows(rows);
  for (auto format : {Format::csv, Format::xlsx}) {
    SCOPED_TRACE(format == Format::csv ? "csv" : "xlsx");
    // No file of this process may grow past 64 KB: writing fails as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. Keeping the hard one lets the process raise it again without
    // privileges, and ignoring SIGXFSZ turns the kill into a failed write.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small{64 << 10, before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    auto result = run({format});
    // Restored before the first ASSERT, which would otherwise leave the test with the limit still
    // in force. The two failures below then come from their paths alone.
    setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_NE(std::get<std::string>(result), "");
    EXPECT_EQ(files_in(downloads_), std::vector<std::string>{});

    auto missing = export_table(store(), scratch_ / "gone", {format}, 1, [](auto, auto) {});
    ASSERT_TRUE(std::holds_alternative<std::string>(missing));
    EXPECT_NE(std::get<std::string>(missing).find(scratch_ / "gone"), std::string::npos)
        << std::get<std::string>(missing);

    auto no_store = export_table(scratch_ / "none.sqlite3", downloads_, {format}, 1, [](auto, auto) {});
    ASSERT_TRUE(std::holds_alternative<std::string>(no_store));
    EXPECT_NE(std::get<std::string>(no_store).find("the table cannot be read"), std::string::npos);
    EXPECT_EQ(files_in(downloads_), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tovrello::table_export
