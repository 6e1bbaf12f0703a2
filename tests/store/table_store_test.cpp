// The records store: what is committed comes back after a reopen, in order
// and byte for byte, whatever happens to the process or the disk after the
// completion has run; appends check the id key, number the row and tell
// its duplicates in one step.
#include "store/table_store.hpp"
#include "scratch.hpp"

#include <algorithm>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <sys/resource.h>
#include <thread>

using namespace tovrello::store;
using namespace store_test;
using nlohmann::json;

namespace {

using Relays = std::vector<std::pair<std::int64_t, std::string>>;

// Plain pairs can be compared and printed by the test macros in one go.
Relays relays_of(const Snapshot& snapshot) {
  Relays relays;
  for (const auto& relay : snapshot.relays) relays.emplace_back(relay.seq, relay.payload);
  return relays;
}

// Column of a field in a row as rows() gives it, `no` first.
std::size_t column(std::string_view field) {
  // The row number takes index 0, so field i is at i + 1, and the three derived columns follow the
  // last field. A name that matches nothing above gets the column of duplicate_of.
  for (std::size_t i = 0; i < row_field_count; ++i)
    if (row_fields[i] == field) return i + 1;
  if (field == "e164") return row_field_count + 1;
  if (field == "phone_kinds") return row_field_count + 2;
  return row_field_count + 3;  // duplicate_of
}

std::vector<std::string> keys_of(const Snapshot& snapshot) {
  std::vector<std::string> names;
  for (const auto& row : snapshot.rows) names.push_back(row.at(column("name")));
  return names;
}

// Only names from row_fields may be given here: `values` has no slot for the derived columns, so a
// test sets e164 and phone_kinds as members of the row.
NewRow row_with(const std::string& key, std::initializer_list<std::pair<std::string_view, json>> values) {
  auto made = row(key);
  // `values` has no row number in front, hence one less than the column.
  for (const auto& [field, value] : values) made.values[column(field) - 1] = value;
  return made;
}

TEST(TableStore, KeepsTheRowsWithTheirValueKindsAndTheUnhandledRelaysAcrossAReopen) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  std::int64_t first, second, third;
  {
    std::unique_ptr<TableStore> holder;
    auto& store = open_store(holder, file);
    // The three relays take different ways: r1 is handled together with row 1 through handled_seq,
    // r2 by a call of its own, and r3 stays pending and must come back.
    first = store.append_relay("r1", [](auto) {});
    second = store.append_relay("r2", [](auto) {});
    third = store.append_relay("r3", [](auto) {});
    auto a = row_with("#a", {{"name", "Café \"A\"\n"}, {"score", 4.5}, {"lat", "55.75"}, {"id", 7}});
    a.e164 = "+4930123456,12 34";
    a.phone_kinds = "FIXED_LINE,";
    a.handled_seq = first;
    EXPECT_EQ(append(store, std::move(a)).no, 1);
    // This is 2^64 - 1, too large for a signed 64-bit integer, so it is expected back as a
    // floating-point number. The row also leaves out its name, unlike the first.
    EXPECT_EQ(append(store, row_with("#b", {{"score", 18446744073709551615u}, {"lng", -0.5}})).no, 2);
    EXPECT_EQ(committed([&](Committed done) { store.handled({second}, done); }), "");
  }
  auto snapshot = read_file(file);
  EXPECT_EQ(snapshot.count, 2);
  ASSERT_EQ(snapshot.rows.size(), 2u);
  const auto& a = snapshot.rows[0];
  EXPECT_EQ(a.at(0), 1);
  EXPECT_EQ(a.at(column("name")), "Café \"A\"\n");
  EXPECT_EQ(a.at(column("score")), 4.5);
  EXPECT_EQ(a.at(column("lat")), "55.75");  // text stays text
  // The integer 7 must not come back as 7.0 or as text.
  EXPECT_TRUE(a.at(column("id")).is_number_integer());
  EXPECT_EQ(a.at(column("source")), nullptr);
  EXPECT_EQ(a.at(column("e164")), "+4930123456,12 34");
  EXPECT_EQ(a.at(column("phone_kinds")), "FIXED_LINE,");
  EXPECT_EQ(snapshot.rows[1].at(column("score")), 18446744073709551615.0);
  EXPECT_EQ(relays_of(snapshot), (Relays{{third, "r3"}}));

  std::unique_ptr<TableStore> holder;
  auto& store = open_store(holder, file);
  // Sequence numbers go on rising after a reopen, so a new relay cannot be mistaken for one seen
  // before. Row numbers continue from the stored rows in the same way.
  EXPECT_GT(store.append_relay("r4", [](auto) {}), third);
  EXPECT_EQ(append(store, row("#c")).no, 3);
}

// Appends from several threads with overlapping keys: each key once, and
// the numbers are the positions 1..n without a gap.
TEST(TableStore, ChecksTheIdKeyAndNumbersTheRowInOneStep) {
  ScratchFolder folder;
  std::unique_ptr<TableStore> holder;
  auto& store = open_store(holder, folder / "journal.sqlite3");
  constexpr int threads = 4, keys = 300;
  std::mutex mutex;
  std::vector<std::int64_t> numbers;
  int refused = 0;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < keys; ++i)
        store.append(row("#" + std::to_string(i)), [&](std::variant<Appended, Failure> outcome) {
          // Callbacks may run on a thread other than the senders, so the shared results need the
          // lock.
          std::lock_guard lock(mutex);
          auto no = std::get<Appended>(outcome).no;
          if (no) numbers.push_back(*no);
          else ++refused;
        });
    });
  }
  for (auto& sender : senders) sender.join();
  // Asked for after all senders have joined, so it comes behind every append; the checks below
  // rely on those callbacks having run by the time it returns.
  auto snapshot = read_back(store);
  EXPECT_EQ(snapshot.count, keys);
  std::sort(numbers.begin(), numbers.end());
  std::vector<std::int64_t> expected(keys);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(numbers, expected);
  // Of 4 x 300 = 1200 appends, 300 get a number and 900 are refused, whichever thread comes first.
  EXPECT_EQ(refused, (threads - 1) * keys);
  // The elements of a JSON array lie side by side in memory, so the distance from the first gives
  // the position, which must equal the row number.
  for (const auto& row : snapshot.rows) EXPECT_EQ(row.at(0), &row - &snapshot.rows[0] + 1);
}

// `duplicate_of` holds the expected answer for each entry of `rows` in order, refused ones
// included.
struct DuplicateCase {
  const char* name;
  std::vector<NewRow> rows;
  std::vector<std::optional<std::int64_t>> duplicate_of;
};

// Sets only what duplicates are judged by: the numbers, the name key and the place. A row with no
// numbers and no place can match nothing in these cases.
NewRow placed(const std::string& key, std::vector<std::string> numbers, std::string name = "",
              std::optional<Place> place = std::nullopt) {
  auto made = row(key);
  made.place_numbers = std::move(numbers);
  made.name_key = std::move(name);
  made.place = place;
  return made;
}

// About 11 m per 0.0001 degree of latitude.
const DuplicateCase duplicate_cases[] = {
    {"a_shared_place_number", {placed("#1", {"+1"}), placed("#2", {"+2", "+1"})}, {std::nullopt, 1}},
    {"no_shared_number", {placed("#1", {"+1"}), placed("#2", {"+2"})}, {std::nullopt, std::nullopt}},
    {"same_name_within_50_m",
     {placed("#1", {}, "cafe", Place{52.5, 13.4}), placed("#2", {}, "cafe", Place{52.5004, 13.4})},
     {std::nullopt, 1}},
    {"same_name_farther",
     {placed("#1", {}, "cafe", Place{52.5, 13.4}), placed("#2", {}, "cafe", Place{52.5006, 13.4})},
     {std::nullopt, std::nullopt}},
    {"same_name_without_place",
     {placed("#1", {}, "cafe", Place{52.5, 13.4}), placed("#2", {}, "cafe")},
     {std::nullopt, std::nullopt}},
    {"the_earliest_of_two_groups",
     {placed("#1", {"+1"}), placed("#2", {}, "cafe", Place{0, 0}), placed("#3", {"+1"}, "cafe", Place{0, 0})},
     {std::nullopt, std::nullopt, 1}},
    // Row 2 joins row 1's group by its number; row 3 shares only row 2's
    // other number, which row 2 did not register.
    {"matches_never_chain",
     {placed("#1", {"+1"}), placed("#2", {"+1", "+2"}), placed("#3", {"+2"})},
     {std::nullopt, 1, std::nullopt}},
    {"a_refused_key_starts_no_group",
     {placed("#1", {}), placed("#1", {"+1"}), placed("#2", {"+1"})},
     {std::nullopt, std::nullopt, std::nullopt}},
};

// The places differ by 0.0004 degrees (about 44 m, a duplicate) and by 0.0006 (about 67 m, none).
// Where row 3 matches row 1 by number and row 2 by name and place, the answer is the earlier row,
// 1. A refused row leaves its number unregistered, so the next row with "+1" is no duplicate.
class Duplicates : public testing::TestWithParam<DuplicateCase> {};

TEST_P(Duplicates, AreToldByTheGroupsFirstRows) {
  ScratchFolder folder;
  std::unique_ptr<TableStore> holder;
  auto& store = open_store(holder, folder / "journal.sqlite3");
  std::vector<std::optional<std::int64_t>> duplicate_of;
  // Copies each row, as the parameter is shared and constant while append takes the row over.
  for (auto row : GetParam().rows) duplicate_of.push_back(append(store, std::move(row)).duplicate_of);
  EXPECT_EQ(duplicate_of, GetParam().duplicate_of);
  // The stored column agrees with the answers.
  auto snapshot = read_back(store);
  for (const auto& row : snapshot.rows) {
    auto stored = row.at(column("duplicate_of"));
    // Row numbers start at 1, answers at index 0. A refused row has an answer but no number; the
    // case with one expects no duplicates at all, so the shift does not matter there.
    EXPECT_EQ(stored.is_null() ? std::nullopt : std::optional<std::int64_t>(stored),
              duplicate_of[row.at(0).get<int>() - 1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Duplicates, testing::ValuesIn(duplicate_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TableStore, AClearEmptiesRowsAndDuplicateKeysButNotTheRelays) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  std::int64_t pending;
  {
    std::unique_ptr<TableStore> holder;
    auto& store = open_store(holder, file);
    pending = store.append_relay("mined across the clear", [](auto) {});
    // All three share number, name and place, so both the id keys and the duplicate groups are
    // filled before the clear.
    for (const char* key : {"#a", "#b", "#c"}) append(store, placed(key, {"+1"}, "cafe", Place{1, 1}));
    EXPECT_EQ(committed([&](Committed done) { store.clear(done); }), "");
    // The same key is accepted again, as row 1 and with no duplicate: the clear has to reset the
    // keys, the numbering and the groups together.
    auto after = append(store, placed("#a", {"+1"}, "cafe", Place{1, 1}));
    EXPECT_EQ(after.no, 1);
    EXPECT_EQ(after.duplicate_of, std::nullopt);
  }
  auto snapshot = read_file(file);
  EXPECT_EQ(snapshot.count, 1);
  EXPECT_EQ(snapshot.rows.size(), 1u);
  EXPECT_EQ(relays_of(snapshot), (Relays{{pending, "mined across the clear"}}));
}

TEST(TableStore, ReadsRangesOfRows) {
  ScratchFolder folder;
  std::unique_ptr<TableStore> holder;
  auto& store = open_store(holder, folder / "journal.sqlite3");
  for (int i = 1; i <= 5; ++i) append(store, row("#" + std::to_string(i), "n" + std::to_string(i)));
  // `first` is a row number counted from 1 and `count` is an upper limit. The result is the row
  // numbers that came back.
  auto range = [&](std::int64_t first, std::int64_t count) {
    std::promise<std::variant<std::string, Failure>> text;
    store.rows(first, count, [&](auto read) { text.set_value(std::move(read)); });
    std::vector<std::int64_t> numbers;
    for (const auto& row : json::parse(std::get<std::string>(text.get_future().get()))) numbers.push_back(row.at(0));
    return numbers;
  };
  EXPECT_EQ(range(1, 2), (std::vector<std::int64_t>{1, 2}));
  // Rows 4 to 13 are asked for and only 4 and 5 exist: a range past the end is cut short, and one
  // wholly outside is empty, not a failure.
  EXPECT_EQ(range(4, 10), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(range(6, 10), std::vector<std::int64_t>{});
  EXPECT_EQ(range(2, 0), std::vector<std::int64_t>{});
}

TEST(TableStore, TellsTheWatcherOfEachCommitThatChangedTheTable) {
  ScratchFolder folder;
  std::unique_ptr<TableStore> holder;
  auto& store = open_store(holder, folder / "journal.sqlite3");
  std::mutex mutex;
  std::vector<std::int64_t> counts;
  store.watch([&](std::int64_t count) {
    std::lock_guard lock(mutex);
    counts.push_back(count);
  });
  append(store, row("#a"));
  append(store, row("#a"));  // refused: no change
  // A relay alone leaves the table as it is, so the watcher must stay silent here too.
  committed([&](Committed done) { store.append_relay("r", done); });
  committed([&](Committed done) { store.clear(done); });
  std::lock_guard lock(mutex);
  // One entry from the first append and a 0 from the clear. This relies on the watcher being
  // called before the completion that the test waits for.
  EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 0}));
}

TEST(TableStore, KeepsEveryPayloadByteForByteAndInArrivalOrder) {
  // The payloads include control characters, a zero byte, JSON cut off in the middle and 10 MiB of
  // text, so the store may neither parse nor end them early. The string with the zero byte is
  // given its length of 10, since it would otherwise stop after "nul".
  const std::vector<std::string> payloads{
      "",
      R"({"id":"website","data":{"name":"A \"B\" \\ C"}})",
      "line\nbreak\r\ttab, sep\u2028para",
      "astral \U0001F600",
      std::string("nul\0inside", 10),
      R"({"id":"website","data":)",
      std::string(10 << 20, 'x'),
  };
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  Relays expected;
  {
    std::unique_ptr<TableStore> holder;
    auto& store = open_store(holder, file);
    // The sequence number is returned at once and the completion is ignored; closing the store at
    // the end of the block has to finish the writes before the file is read.
    for (const auto& payload : payloads) expected.emplace_back(store.append_relay(payload, [](auto) {}), payload);
  }
  EXPECT_EQ(relays_of(read_file(file)), expected);
}

TEST(TableStore, CompletesEveryRelayOnceFromSeveralThreads) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  constexpr int threads = 4, per_thread = 2000;
  std::mutex mutex;
  // A multiset keeps repeats, so a relay completed twice raises the size above 8000 instead of
  // vanishing.
  std::multiset<std::string> completed;
  std::vector<std::string> errors;
  {
    std::unique_ptr<TableStore> holder;
    auto& store = open_store(holder, file);
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
      senders.emplace_back([&, t] {
        for (int i = 0; i < per_thread; ++i) {
          auto payload = std::to_string(t) + ":" + std::to_string(i);
          store.append_relay(payload, [&, payload](std::optional<std::string> error) {
            std::lock_guard lock(mutex);
            completed.insert(payload);
            if (error) errors.push_back(*error);
          });
        }
      });
    }
    // The senders end first, then the block closes the store. The results are read without the
    // lock afterwards, so no completion may still be running by then.
    for (auto& sender : senders) sender.join();
  }
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(completed.size(), std::size_t{threads * per_thread});
  // Equal sizes mean no payload was completed twice; with the total of 4 x 2000 this leaves each
  // exactly once.
  EXPECT_EQ(std::set<std::string>(completed.begin(), completed.end()).size(), completed.size());
  EXPECT_EQ(read_file(file).relays.size(), std::size_t{threads * per_thread});
}

// A relay and the row it brings go in one step: after a kill, every
// completed append is in the table, its relay is gone, and the numbers
// have no gap.
TEST(TableStore, EveryCompletedRelayAndAppendSurvivesAKillInTheMiddleOfABurst) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  // The kill comes after 3000 of 20000 rows have been reported, to catch the writer with work
  // still under way.
  constexpr int burst = 20000, seen_before_kill = 3000;
  Child child([&](int to_parent) {
    std::unique_ptr<TableStore> holder;
    auto& store = open_store(holder, file);
    for (int i = 0; i < burst; ++i) {
      auto name = "record " + std::to_string(i);
      auto seq = store.append_relay(name, [to_parent, name](std::optional<std::string> error) {
        if (!error) write_line(to_parent, "relay " + name);
      });
      auto made = row("#" + std::to_string(i), name);
      // Ties the relay to its row, so that storing the row and handling the relay are one commit.
      made.handled_seq = seq;
      store.append(std::move(made), [to_parent, name](std::variant<Appended, Failure> outcome) {
        if (std::holds_alternative<Appended>(outcome)) write_line(to_parent, "row " + name);
      });
    }
    // Keeps the process and its store open, so that it ends by the kill and not by an orderly
    // close.
    pause();
  });
  std::set<std::string> relayed, appended;
  while (appended.size() < seen_before_kill) {
    auto line = child.read_line();
    // An empty line means the pipe has ended, so the loop stops with a failure instead of
    // spinning.
    ASSERT_FALSE(line.empty()) << "the writer stopped after " << appended.size() << " rows";
    // Cuts off the prefix, 6 characters for "relay " and 4 for "row ", which leaves the name used
    // as payload and row name alike.
    if (line.starts_with("relay ")) relayed.insert(line.substr(6));
    else appended.insert(line.substr(4));
  }
  child.kill();
  child.wait();

  auto snapshot = read_file(file);
  std::set<std::string> kept;
  for (const auto& name : keys_of(snapshot)) EXPECT_TRUE(kept.insert(name).second) << name << " twice";
  for (const auto& row : snapshot.rows) EXPECT_EQ(row.at(0), &row - &snapshot.rows[0] + 1);
  // The check goes one way only: the file may hold more rows than were reported, because the kill
  // can fall between a commit and the reading of its line.
  for (const auto& name : appended) EXPECT_TRUE(kept.contains(name)) << name << " was lost";
  // A relay still pending beside its own row would be handled a second time on the next start.
  for (const auto& relay : snapshot.relays) EXPECT_FALSE(kept.contains(relay.payload)) << relay.payload << " twice";
  // A completed relay may have become a row before the kill or may still be pending; being in
  // neither place means it was lost.
  for (const auto& name : relayed)
    EXPECT_TRUE(kept.contains(name) || std::ranges::any_of(snapshot.relays, [&](auto& r) { return r.payload == name; }))
        << name << " was lost";
}

TEST(TableStore, ReportsAFailedWriteAndGoesOnWritingAfterIt) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  // The file size limit holds for a whole process and cannot be raised again without special
  // rights, so it is set in a child.
  Child child([&](int to_parent) {
    std::unique_ptr<TableStore> holder;
    auto& store = open_store(holder, file);
    // No file of this process may grow past 1 MB: a bigger write fails as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 1 MiB. With the signal ignored, a write beyond it returns an
    // error instead of ending the process.
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto try_append = [&](std::string key, std::string name) {
      std::promise<std::string> result;
      store.append(row(key, name), [&](std::variant<Appended, Failure> outcome) {
        auto* failure = std::get_if<Failure>(&outcome);
        result.set_value(failure ? "failed: " + failure->text : "ok");
      });
      return result.get_future().get();
    };
    write_line(to_parent, try_append("#1", "small before"));
    // Keeps just the 8 characters of "failed: ", since the rest is the store's own error text.
    write_line(to_parent, try_append("#2", std::string(4 << 20, 'x')).substr(0, 8));
    write_line(to_parent, try_append("#3", "small after"));
    auto error = committed([&](Committed done) { store.append_relay(std::string(4 << 20, 'x'), done); });
    write_line(to_parent, error.empty() ? "ok" : "failed: ");
  });
  // Small, large, small, then a large relay: the third answer shows that a failed write does not
  // stop later ones.
  for (auto expected : {"ok", "failed: ", "ok", "failed: "}) EXPECT_EQ(child.read_line(), expected);
  EXPECT_EQ(child.wait(), 0);

  auto snapshot = read_file(file);
  EXPECT_EQ(keys_of(snapshot), (std::vector<std::string>{"small before", "small after"}));
  // Row "#3" has number 2, so the failed append used up no number and left no gap.
  EXPECT_EQ(snapshot.rows.at(1).at(0), 2);
  EXPECT_TRUE(snapshot.relays.empty());
}

}  // namespace
