// Opening the store: a file that cannot be used is moved aside, never
// deleted, and the run starts with an empty store; a second running
// instance gets a file of its own.
#include "store/folder.hpp"
#include "scratch.hpp"
#include "store/sqlite.hpp"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovrello::store;
using namespace store_test;
namespace fs = std::filesystem;

namespace {

// Binary mode and stream buffer iterators keep every byte, so two results can be compared for an
// unchanged file.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A store holding `count` rows of a few hundred bytes, closed cleanly so
// that everything is in the main file.
void make_store(const fs::path& file, int count = 1) {
  // The holder closes the store when this function returns, before a caller damages or copies the
  // file.
  std::unique_ptr<TableStore> holder;
  auto& store = open_store(holder, file);
  for (int no = 1; no <= count; ++no) append(store, row("#" + std::to_string(no), std::string(300, 'n')));
}

// The names of the rows, in table order.
std::vector<std::string> names(const Snapshot& snapshot) {
  // Index 0 is the row number, so index 5 is the fifth of row_fields, the one that row() fills
  // with the name.
  std::vector<std::string> names;
  for (const auto& row : snapshot.rows) names.push_back(row.at(5));
  return names;
}

// sqlite3_open creates a missing file, so this can build a foreign database as well as alter a
// store that make_store has closed.
void run_sql(const fs::path& file, const char* sql) {
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  Database db(raw);
  execute(db.get(), sql);
}

// Files in `folder` other than the live opened_store.
std::vector<fs::path> set_aside(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".unusable-") != std::string::npos) files.push_back(entry.path());
  return files;
}

// One way to make an unusable file. `make` is a plain function pointer, so its lambdas cannot
// capture anything, and it gets a path where no file exists yet.
struct Damage {
  const char* name;
  void (*make)(const fs::path& file);
};

const Damage unreadable_files[] = {
    {"not_sqlite", [](const fs::path& file) { write_bytes(file, "Tovrello rows, saved by hand\n1,Cafe,+1 555\n"); }},
    {"truncated",
     [](const fs::path& file) {
       make_store(file, 400);
       // 400 rows with names of 300 bytes take at least 120,000 bytes, so the remaining half has a
       // whole header but lacks many of the pages it refers to.
       fs::resize_file(file, fs::file_size(file) / 2);
     }},
    {"header_only",
     [](const fs::path& file) {
       make_store(file, 400);
       // An SQLite header is 100 bytes long, so 60 bytes cut it in the middle.
       fs::resize_file(file, 60);
     }},
    {"damaged_table_root",
     [](const fs::path& file) {
       make_store(file, 400);
       auto bytes = bytes_of(file);
       // Overwrites bytes 8192 to 12287, the third page when pages are 4096 bytes. The header and
       // the schema on page 1 stay readable, so the damage shows only when this page is read.
       for (std::size_t i = 4096 * 2; i < 4096 * 3; ++i) bytes[i] = static_cast<char>(i * 31);
       write_bytes(file, bytes);
     }},
    {"unsupported_schema_format",
     [](const fs::path& file) {
       make_store(file, 400);
       auto bytes = bytes_of(file);
       // The four bytes become 0xffffffff, far above 4, the highest schema format SQLite knows.
       // The rest of the file is intact.
       for (std::size_t i = 44; i < 48; ++i) bytes[i] = '\xff';  // the schema format number
       write_bytes(file, bytes);
     }},
    {"another_programs_database",
     [](const fs::path& file) {
       // A sound SQLite file that has none of the store's tables: being readable by SQLite is not
       // enough to be taken as a store.
       run_sql(file, "CREATE TABLE bookmarks (url TEXT); INSERT INTO bookmarks VALUES ('x')");
     }},
    {"newer_store_format",
     [](const fs::path& file) {
       make_store(file);
       // Only the version differs from a good store, so the refusal has to come from the version
       // check and not from damage.
       run_sql(file, "PRAGMA user_version = 99");
     }},
    {"record_journal_of_rows_as_json",
     [](const fs::path& file) {
       // The ids are set as in a store file, but each row is a single JSON text instead of one
       // column per field.
       run_sql(file, R"(
         CREATE TABLE relays (seq INTEGER PRIMARY KEY, payload TEXT NOT NULL);
         CREATE TABLE rows (no INTEGER PRIMARY KEY, row TEXT NOT NULL);
         INSERT INTO rows VALUES (1, '{"no":1,"id":"a","name":"Cafe"}');
         PRAGMA application_id = 1417048625;
         PRAGMA user_version = 1;)");
     }},
};

class UnreadableStore : public testing::TestWithParam<Damage> {};

TEST_P(UnreadableStore, IsMovedAsideUnchangedAndANewStoreStartsEmpty) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  GetParam().make(file);
  // Taken before either open, so the comparison further down covers both the plain open and the
  // move.
  auto original = bytes_of(file);

  // TableStore::open only reports the failure and leaves the file in place; moving it aside is the
  // work of open_store on the folder.
  auto opened = TableStore::open(file);
  ASSERT_TRUE(std::holds_alternative<OpenError>(opened));
  EXPECT_EQ(std::get<OpenError>(opened).kind, OpenFailure::unreadable) << std::get<OpenError>(opened).text;

  auto opened_store = open_store(folder.path());
  ASSERT_TRUE(opened_store.store);
  ASSERT_TRUE(opened_store.notice);
  EXPECT_EQ(opened_store.notice->kind, Notice::Kind::moved_aside);
  // Exactly one file was moved, and it is the one the notice names.
  EXPECT_EQ(set_aside(folder.path()), std::vector<fs::path>{opened_store.notice->file});
  EXPECT_TRUE(bytes_of(opened_store.notice->file) == original);

  // The new store must also accept writes, not just open. The snapshot then holds this one relay
  // and no rows from the old file.
  EXPECT_EQ(committed([&](Committed done) { opened_store.store->append_relay("after", done); }), "");
  auto snapshot = read_back(*opened_store.store);
  EXPECT_TRUE(snapshot.rows.empty());
  EXPECT_EQ(snapshot.relays.size(), 1u);
}

// The name of each entry becomes part of the test name, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Files, UnreadableStore, testing::ValuesIn(unreadable_files),
                         [](const auto& info) { return std::string(info.param.name); });

// Pages in the middle are found when read, not at every start (a check of
// every page would read the whole file): the read fails with SQLite's text
// and the file is kept as it is.
TEST(OpenStore, ADamagedPageFailsTheReadsThatMeetItAndIsNotWrittenOver) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  make_store(file, 400);
  auto bytes = bytes_of(file);
  // Spoils the middle half: in a file of 160,000 bytes, those from 40,000 up to 120,000. The first
  // pages stay good, so the store still opens.
  for (std::size_t i = bytes.size() / 4; i < bytes.size() * 3 / 4; ++i) bytes[i] = static_cast<char>(i * 31);
  write_bytes(file, bytes);
  {
    auto opened = open_store(folder.path());
    ASSERT_TRUE(opened.store);
    std::promise<std::variant<std::string, Failure>> rows;
    // Asks for more than the 400 rows there are, so the read has to cross the damaged pages.
    opened.store->rows(1, 1000, [&](auto read) { rows.set_value(std::move(read)); });
    auto read = rows.get_future().get();
    ASSERT_TRUE(std::holds_alternative<Failure>(read));
    EXPECT_NE(std::get<Failure>(read).text.find("malformed"), std::string::npos) << std::get<Failure>(read).text;
  }
  // Compared after the block has closed the store, so that anything written on closing would show
  // too.
  EXPECT_TRUE(bytes_of(file) == bytes);
}

TEST(OpenStore, AnEmptyFileOrNoFileIsANewStore) {
  // The first pass has not even the folder, which open_store must create; the second finds a file
  // of zero bytes. Neither may count as damage, so no notice is given and nothing is moved.
  for (bool empty_file : {false, true}) {
    ScratchFolder folder;
    auto nested = folder.path() / "data" / "com.kesmar.tovrelloapp";
    if (empty_file) {
      fs::create_directories(nested);
      write_bytes(nested / "journal.sqlite3", "");
    }
    auto opened_store = open_store(nested);
    ASSERT_TRUE(opened_store.store);
    EXPECT_FALSE(opened_store.notice);
    EXPECT_TRUE(set_aside(nested).empty());
  }
}

TEST(OpenStore, ASecondRunningInstanceKeepsItsRowsInAFileOfItsOwn) {
  ScratchFolder folder;
  // A real second process is needed to hold the file. Its row is committed before it writes
  // "ready", and pause() keeps the store open until the kill.
  Child first([&](int to_parent) {
    auto opened_store = open_store(folder.path());
    append(*opened_store.store, row("#1", "first"));
    write_line(to_parent, opened_store.notice ? "notice" : "ready");
    pause();
  });
  ASSERT_EQ(first.read_line(), "ready");

  // A file in use must be told apart from an unreadable one, or the second instance would move the
  // first one's live file aside.
  auto held = TableStore::open(folder / "journal.sqlite3");
  ASSERT_TRUE(std::holds_alternative<OpenError>(held));
  EXPECT_EQ(std::get<OpenError>(held).kind, OpenFailure::in_use);
  {
    auto second = open_store(folder.path());
    ASSERT_TRUE(second.store && second.notice);
    EXPECT_EQ(second.notice->kind, Notice::Kind::other_instance);
    EXPECT_EQ(second.notice->file, (folder / "journal-2.sqlite3").string());
    append(*second.store, row("#1", "second"));
  }
  first.kill();
  // The lock goes away only with the process, so the file is opened again after the child has been
  // reaped.
  first.wait();

  auto again = open_store(folder.path());
  ASSERT_TRUE(again.store);
  EXPECT_FALSE(again.notice);
  EXPECT_EQ(names(read_back(*again.store)), std::vector<std::string>{"first"});
  // The second instance's rows stay in their own file; they are neither merged into the first nor
  // set aside.
  EXPECT_EQ(names(read_file(folder / "journal-2.sqlite3")), std::vector<std::string>{"second"});
  EXPECT_TRUE(set_aside(folder.path()).empty());
}

// File permissions as a user sees them; root would write anyway.
TEST(OpenStore, AStoreThatCannotBeWrittenIsMovedAsideForANewOne) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  make_store(file);
  auto original = bytes_of(file);
  chmod(file.c_str(), 0444);
  // Renaming a file and creating a new one need write rights on the folder, not on the file.
  // mkdtemp made the folder for its owner only, so it is opened to the other user here.
  chmod(folder.path().c_str(), 0777);

  // Checks made in the child would not reach the parent's test result, so the child sends words
  // and the parent compares them.
  auto lines = lines_as_unprivileged_user([&](int to_parent) {
    auto opened = TableStore::open(file);
    auto* error = std::get_if<OpenError>(&opened);
    write_line(to_parent, error && error->kind == OpenFailure::read_only ? "read-only" : "writable");
    auto opened_store = open_store(folder.path());
    write_line(to_parent, opened_store.notice && opened_store.notice->kind == Notice::Kind::moved_aside ? "moved aside"
                                                                                                        : "not moved");
    if (opened_store.store) {
      auto failed = committed([&](Committed done) { opened_store.store->append_relay("r", done); });
      // An empty line would end the list in the parent, so success is sent as a word.
      write_line(to_parent, failed.empty() ? "written" : failed);
    }
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"read-only", "moved aside", "written"}));
  auto aside = set_aside(folder.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(bytes_of(aside[0]) == original);
}

TEST(OpenStore, AFolderThatCannotBeWrittenLeavesTheRunWithoutStoreAndTheFileAlone) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  make_store(file);
  auto original = bytes_of(file);
  chmod(file.c_str(), 0666);
  // The reverse of the test before: the file may be written, but nothing can be created or renamed
  // beside it.
  chmod(folder.path().c_str(), 0555);

  auto lines = lines_as_unprivileged_user([&](int to_parent) {
    auto opened_store = open_store(folder.path());
    write_line(to_parent, opened_store.store ? "store" : "no store");
    write_line(to_parent,
               opened_store.notice && opened_store.notice->kind == Notice::Kind::unavailable ? "unavailable" : "?");
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"no store", "unavailable"}));
  EXPECT_TRUE(bytes_of(file) == original);
  EXPECT_TRUE(set_aside(folder.path()).empty());
}

}  // namespace
