// Opening the journal: a file that cannot be used is moved aside, never
// deleted, and the run starts with an empty journal; a second running
// instance gets a file of its own.
#include "journal/folder.hpp"
#include "journal/sqlite.hpp"
#include "scratch.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovrello::journal;
using namespace journal_test;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that byte-for-byte comparisons hold. A file that cannot be opened gives
// an empty string instead of an error.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// function returns.
void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A journal holding `count` rows of a few hundred bytes, closed cleanly so
// that everything is in the main file.
void make_journal(const fs::path& file, int count = 1) {
  // Owns the store until the function returns; only after that may a caller cut or overwrite the
  // file.
  std::unique_ptr<Store> holder;
  auto& store = open_store(holder, file);
  Report report;
  // Each row is about 320 bytes, so 400 rows make roughly 128,000 bytes. The damage cases below
  // need that size: one overwrites bytes up to 12,287, which must exist.
  for (int no = 1; no <= count; ++no)
    report.rows.emplace_back(no, R"({"no":)" + std::to_string(no) + R"(,"name":")" + std::string(300, 'n') + "\"}");
  EXPECT_EQ(committed([&](Committed done) { store.report(std::move(report), done); }), "");
}

// Goes to SQLite directly, past Store, so a test can put in what Store would refuse, such as a row
// with broken JSON. SQLite creates the file when there is none, which another_programs_database
// relies on.
void run_sql(const fs::path& file, const char* sql) {
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  Database db(raw);
  execute(db.get(), sql);
}

// Files in `folder` other than the live journal.
std::vector<fs::path> set_aside(const fs::path& folder) {
  std::vector<fs::path> files;
  // The directory order is unspecified, so compare the result as a list only where at most one
  // file is expected.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".unusable-") != std::string::npos) files.push_back(entry.path());
  return files;
}

// One way to make a file unusable. `name` ends up in the test's name, so it must be unique and
// hold only letters, digits and underscores. `make` is a plain function pointer, so its lambdas
// cannot capture anything.
struct Damage {
  const char* name;
  void (*make)(const fs::path& file);
};

const Damage unreadable_files[] = {
    {"not_sqlite", [](const fs::path& file) { write_bytes(file, "Tovrello rows, saved by hand\n1,Cafe,+1 555\n"); }},
    {"truncated",
     [](const fs::path& file) {
       make_journal(file, 400);
       // The start of the file survives the cut, so it still looks like a SQLite database there.
       fs::resize_file(file, fs::file_size(file) / 2);
     }},
    {"header_only",
     [](const fs::path& file) {
       make_journal(file, 400);
       // 60 bytes end inside SQLite's 100-byte header, so not even the first page is whole.
       fs::resize_file(file, 60);
     }},
    {"damaged_page",
     [](const fs::path& file) {
       make_journal(file, 400);
       auto bytes = bytes_of(file);
       // Overwrites bytes 8192 to 12287 and leaves the header alone, so a look at the start of the
       // file does not show the damage.
       for (std::size_t i = 4096 * 2; i < 4096 * 3; ++i) bytes[i] = static_cast<char>(i * 31);
       write_bytes(file, bytes);
     }},
    {"unsupported_schema_format",
     [](const fs::path& file) {
       make_journal(file, 400);
       auto bytes = bytes_of(file);
       for (std::size_t i = 44; i < 48; ++i) bytes[i] = '\xff';  // the schema format number
       write_bytes(file, bytes);
     }},
    {"another_programs_database",
     [](const fs::path& file) {
       // Nothing is damaged here: the file is a sound database that lacks the journal's content.
       run_sql(file, "CREATE TABLE bookmarks (url TEXT); INSERT INTO bookmarks VALUES ('x')");
     }},
    {"newer_journal_format",
     [](const fs::path& file) {
       make_journal(file);
       // The tables stay as Store made them, so only the version number can cause the refusal.
       run_sql(file, "PRAGMA user_version = 99");
     }},
};

class UnreadableJournal : public testing::TestWithParam<Damage> {};

TEST_P(UnreadableJournal, IsMovedAsideUnchangedAndANewJournalStartsEmpty) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  GetParam().make(file);
  // Taken before the first attempt to open, so the comparison below also catches a change made by
  // a failed Store::open.
  auto original = bytes_of(file);

  auto opened = Store::open(file);
  ASSERT_TRUE(std::holds_alternative<OpenError>(opened));
  EXPECT_EQ(std::get<OpenError>(opened).kind, OpenFailure::unreadable) << std::get<OpenError>(opened).text;

  auto journal = open_journal(folder.path());
  ASSERT_TRUE(journal.store);
  ASSERT_TRUE(journal.notice);
  EXPECT_EQ(journal.notice->kind, Notice::Kind::moved_aside);
  EXPECT_EQ(set_aside(folder.path()), std::vector<fs::path>{journal.notice->file});
  // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary file.
  EXPECT_TRUE(bytes_of(journal.notice->file) == original);

  // The new journal must also take writes. The rows read back must be empty, which shows that
  // nothing was carried over from the old file.
  EXPECT_EQ(committed([&](Committed done) { journal.store->append_relay("after", done); }), "");
  auto snapshot = read_back(*journal.store);
  EXPECT_TRUE(snapshot.rows.empty());
  EXPECT_EQ(snapshot.relays.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableJournal, testing::ValuesIn(unreadable_files),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenJournal, ARowDamagedOutsideTheProgramIsLeftOutOfTheRestore) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  make_journal(file, 3);
  // The stored text lacks its closing quote and brace. Store::report refuses such a row, so it has
  // to be put in with SQL.
  run_sql(file, R"(UPDATE rows SET row = '{"no":2,"name":"cut off' WHERE no = 2)");
  auto journal = open_journal(folder.path());
  ASSERT_TRUE(journal.store);
  auto rows = read_back(*journal.store).rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].starts_with(R"({"no":1,)") && rows[1].starts_with(R"({"no":3,)"));
}

TEST(OpenJournal, AnEmptyFileOrNoFileIsANewJournal) {
  // In the first round even the folders are missing and open_journal has to create them; in the
  // second the file exists with zero bytes, which SQLite takes as an empty database.
  for (bool empty_file : {false, true}) {
    ScratchFolder folder;
    auto nested = folder.path() / "data" / "com.kesmar.tovrelloapp";
    if (empty_file) {
      fs::create_directories(nested);
      write_bytes(nested / "journal.sqlite3", "");
    }
    auto journal = open_journal(nested);
    ASSERT_TRUE(journal.store);
    EXPECT_FALSE(journal.notice);
    EXPECT_TRUE(set_aside(nested).empty());
  }
}

TEST(OpenJournal, ASecondRunningInstanceKeepsItsRowsInAFileOfItsOwn) {
  ScratchFolder folder;
  Child first([&](int to_parent) {
    auto journal = open_journal(folder.path());
    // Committed before "ready" is sent, so the parent can count on this row after it kills the
    // child.
    committed([&](Committed done) { journal.store->report({false, {{1, R"("first")"}}, {}}, done); });
    write_line(to_parent, journal.notice ? "notice" : "ready");
    // Keeps `journal` open, and the file in use, until the parent's signal ends the process.
    pause();
  });
  ASSERT_EQ(first.read_line(), "ready");

  // A file in use must be told apart from an unreadable one, or a running instance would have its
  // journal moved aside.
  auto held = Store::open(folder / "journal.sqlite3");
  ASSERT_TRUE(std::holds_alternative<OpenError>(held));
  EXPECT_EQ(std::get<OpenError>(held).kind, OpenFailure::in_use);
  {
    // Closes at the end of this block, before read_file opens journal-2.sqlite3 below.
    auto second = open_journal(folder.path());
    ASSERT_TRUE(second.store && second.notice);
    EXPECT_EQ(second.notice->kind, Notice::Kind::other_instance);
    EXPECT_EQ(second.notice->file, (folder / "journal-2.sqlite3").string());
    committed([&](Committed done) { second.store->report({false, {{1, R"("second")"}}, {}}, done); });
  }
  first.kill();
  // Once the child is reaped its hold on the file is gone, so the next open gets the main file
  // again, without a notice.
  first.wait();

  auto again = open_journal(folder.path());
  ASSERT_TRUE(again.store);
  EXPECT_FALSE(again.notice);
  EXPECT_EQ(read_back(*again.store).rows, std::vector<std::string>{R"("first")"});
  EXPECT_EQ(read_file(folder / "journal-2.sqlite3").rows, std::vector<std::string>{R"("second")"});
  EXPECT_TRUE(set_aside(folder.path()).empty());
}

// File permissions as a user sees them; root would write anyway.
TEST(OpenJournal, AJournalThatCannotBeWrittenIsMovedAsideForANewOne) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  make_journal(file);
  auto original = bytes_of(file);
  // Renaming needs write permission on the folder, not on the file, so this read-only file can
  // still be moved aside.
  chmod(file.c_str(), 0444);
  chmod(folder.path().c_str(), 0777);

  // Assertions that fail in a forked child do not reach the parent's test result, so the child
  // reports its findings as lines.
  auto lines = lines_as_unprivileged_user([&](int to_parent) {
    auto opened = Store::open(file);
    auto* error = std::get_if<OpenError>(&opened);
    write_line(to_parent, error && error->kind == OpenFailure::read_only ? "read-only" : "writable");
    auto journal = open_journal(folder.path());
    write_line(to_parent,
               journal.notice && journal.notice->kind == Notice::Kind::moved_aside ? "moved aside" : "not moved");
    // Without a store the third line is missing, and the comparison with three lines fails.
    if (journal.store) {
      auto failed = committed([&](Committed done) { journal.store->append_relay("r", done); });
      write_line(to_parent, failed.empty() ? "written" : failed);
    }
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"read-only", "moved aside", "written"}));
  auto aside = set_aside(folder.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(bytes_of(aside[0]) == original);
}

TEST(OpenJournal, AFolderThatCannotBeWrittenLeavesTheRunWithoutJournalAndTheFileAlone) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  make_journal(file);
  auto original = bytes_of(file);
  // The reverse of the test before: the file may be written, but the folder allows neither a
  // rename nor a new file.
  chmod(file.c_str(), 0666);
  chmod(folder.path().c_str(), 0555);

  auto lines = lines_as_unprivileged_user([&](int to_parent) {
    auto journal = open_journal(folder.path());
    write_line(to_parent, journal.store ? "journal" : "no journal");
    write_line(to_parent, journal.notice && journal.notice->kind == Notice::Kind::unavailable ? "unavailable" : "?");
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"no journal", "unavailable"}));
  EXPECT_TRUE(bytes_of(file) == original);
  EXPECT_TRUE(set_aside(folder.path()).empty());
}

}  // namespace
