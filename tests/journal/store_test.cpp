// The journal store: what is committed comes back after a reopen, in order
// and byte for byte, whatever happens to the process or the disk after the
// completion has run.
#include "journal/store.hpp"
#include "scratch.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/resource.h>
#include <thread>

using namespace tovrello::journal;
using namespace journal_test;

namespace {

using Relays = std::vector<std::pair<std::int64_t, std::string>>;

Relays relays_of(const Snapshot& snapshot) {
  Relays relays;
  for (const auto& relay : snapshot.relays) relays.emplace_back(relay.seq, relay.payload);
  return relays;
}

// Builds a report that does not clear the table; `handled` lists the numbers of the relays to
// drop.
Report rows_report(std::vector<std::pair<std::int64_t, std::string>> rows, std::vector<std::int64_t> handled = {}) {
  return Report{false, std::move(rows), std::move(handled)};
}

TEST(JournalStore, KeepsTheTableAndTheUnhandledRelaysAcrossAReopen) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  std::int64_t first, second, third;
  {
    std::unique_ptr<Store> holder;
    auto& store = open_store(holder, file);
    // The number comes back from the call itself, so the report below can name r1 as handled
    // without waiting for its commit.
    first = store.append_relay("r1", [](auto) {});
    second = store.append_relay("r2", [](auto) {});
    third = store.append_relay("r3", [](auto) {});
    store.report(rows_report({{1, R"({"no":1,"id":"a"})"}, {2, R"({"no":2,"id":"b"})"}}, {first}), [](auto) {});
    // A changed row replaces the one with its number.
    EXPECT_EQ(committed([&](Committed done) { store.report(rows_report({{2, R"({"no":2,"id":"b2"})"}}), done); }), "");
  }
  auto snapshot = read_file(file);
  EXPECT_EQ(snapshot.rows, (std::vector<std::string>{R"({"no":1,"id":"a"})", R"({"no":2,"id":"b2"})"}));
  EXPECT_EQ(relays_of(snapshot), (Relays{{second, "r2"}, {third, "r3"}}));

  std::unique_ptr<Store> holder;
  // Numbering goes on after a reopen: a new relay never gets a number at or below one given out
  // before.
  EXPECT_GT(open_store(holder, file).append_relay("r4", [](auto) {}), third);
}

TEST(JournalStore, ReadsTheTableInNumberOrderWhateverTheReportOrder) {
  ScratchFolder folder;
  std::unique_ptr<Store> holder;
  auto& store = open_store(holder, folder / "journal.sqlite3");
  // Neither report is waited for; read_back must still see the changes requested before it.
  store.report(rows_report({{3, "3"}, {1, "1"}}), [](auto) {});
  store.report(rows_report({{2, "2"}}), [](auto) {});
  EXPECT_EQ(read_back(store).rows, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(JournalStore, ClearEmptiesTheTableBeforeTheRowsReportedWithIt) {
  ScratchFolder folder;
  std::unique_ptr<Store> holder;
  auto& store = open_store(holder, folder / "journal.sqlite3");
  // Clearing concerns the rows only, so this relay has to outlive both clears.
  auto pending = store.append_relay("mined across the clear", [](auto) {});
  store.report(rows_report({{1, R"("a")"}, {2, R"("b")"}, {3, R"("c")"}}), [](auto) {});
  // Row 1 is in the same report as the clear. If the clear ran after the rows, "after" would be
  // lost as well.
  store.report(Report{true, {{1, R"("after")"}}, {}}, [](auto) {});
  auto snapshot = read_back(store);
  EXPECT_EQ(snapshot.rows, (std::vector<std::string>{R"("after")"}));
  EXPECT_EQ(relays_of(snapshot), (Relays{{pending, "mined across the clear"}}));

  store.report(Report{true, {}, {}}, [](auto) {});
  EXPECT_TRUE(read_back(store).rows.empty());
}

TEST(JournalStore, RefusesAReportWithARowThatIsNotJsonAndKeepsNothingOfIt) {
  ScratchFolder folder;
  std::unique_ptr<Store> holder;
  auto& store = open_store(holder, folder / "journal.sqlite3");
  auto seq = store.append_relay("r", [](auto) {});
  auto error = committed([&](Committed done) {
    // Row 1 is valid and the relay is named as handled, yet the broken row 2 must undo all of it:
    // no row is stored and the relay stays.
    store.report(Report{true, {{1, "{}"}, {2, R"({"name":)"}}, {seq}}, done);
  });
  EXPECT_NE(error.find("row 2"), std::string::npos) << error;
  auto snapshot = read_back(store);
  EXPECT_TRUE(snapshot.rows.empty());
  EXPECT_EQ(relays_of(snapshot), (Relays{{seq, "r"}}));
}

TEST(JournalStore, KeepsEveryPayloadByteForByteAndInArrivalOrder) {
  // Relays, unlike rows, need not be JSON, so an empty text and a cut-off object are kept too. The
  // text with a nul is given its length, 10, because it would otherwise end at the nul. The last
  // payload is 10 MiB.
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
    std::unique_ptr<Store> holder;
    auto& store = open_store(holder, file);
    // No append is waited for, so closing the store at the end of this block has to finish the
    // writes still pending.
    for (const auto& payload : payloads) expected.emplace_back(store.append_relay(payload, [](auto) {}), payload);
  }
  auto snapshot = read_file(file);
  EXPECT_EQ(relays_of(snapshot), expected);

  // Parsing the encoded text again shows that quotes, control characters and the nul are escaped
  // so that they come back unchanged.
  auto encoded = nlohmann::json::parse(encode_snapshot(snapshot));
  ASSERT_EQ(encoded["relays"].size(), payloads.size());
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_EQ(encoded["relays"][i]["seq"], expected[i].first);
    EXPECT_EQ(encoded["relays"][i]["payload"].get<std::string>(), payloads[i]) << "payload " << i;
  }
}

TEST(JournalStore, EncodesTheSnapshotWithTheRowsAsStored) {
  Snapshot snapshot{{R"({"no":1,"name":"a \"quoted\" \u00e9"})", R"({"no":2,"lat":55.75})"}, {{7, "r"}}};
  EXPECT_EQ(nlohmann::json::parse(encode_snapshot(snapshot)), nlohmann::json::parse(R"({
    "rows": [{"no":1,"name":"a \"quoted\" \u00e9"}, {"no":2,"lat":55.75}],
    "relays": [{"seq":7,"payload":"r"}]})"));
  EXPECT_EQ(nlohmann::json::parse(encode_snapshot({})), nlohmann::json::parse(R"({"rows":[],"relays":[]})"));

  // The members of the second argument appear at the top level, next to rows and relays.
  EXPECT_EQ(nlohmann::json::parse(encode_snapshot({}, {{"kept", false}, {"notice", nullptr}})),
            nlohmann::json::parse(R"({"rows":[],"relays":[],"kept":false,"notice":null})"));
}

TEST(JournalStore, CompletesEveryAppendOnceFromSeveralThreads) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  constexpr int threads = 4, per_thread = 2000;
  std::mutex mutex;
  // A multiset keeps duplicates, so a completion that ran twice makes the count exceed 8000 and
  // differ from that of the set built from it below.
  std::multiset<std::string> completed;
  std::vector<std::string> errors;
  {
    std::unique_ptr<Store> holder;
    auto& store = open_store(holder, file);
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
      senders.emplace_back([&, t] {
        for (int i = 0; i < per_thread; ++i) {
          auto payload = std::to_string(t) + ":" + std::to_string(i);
          // `payload` is captured by value, since the completion may run after this round of the
          // loop has ended. The lock is needed because completions can run while other threads are
          // at work.
          store.append_relay(payload, [&, payload](std::optional<std::string> error) {
            std::lock_guard lock(mutex);
            completed.insert(payload);
            if (error) errors.push_back(*error);
          });
        }
      });
    }
    // The senders must finish before the store closes. Closing it then has to run the completions
    // still open, or the counts below fall short.
    for (auto& sender : senders) sender.join();
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(completed.size(), std::size_t{threads * per_thread});
  EXPECT_EQ(std::set<std::string>(completed.begin(), completed.end()).size(), completed.size());
  EXPECT_EQ(read_file(file).relays.size(), std::size_t{threads * per_thread});
}

TEST(JournalStore, EveryCompletedRelaySurvivesAKillInTheMiddleOfABurst) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  constexpr int burst = 20000, seen_before_kill = 3000;
  Child child([&](int to_parent) {
    std::unique_ptr<Store> holder;
    auto& store = open_store(holder, file);
    for (int i = 0; i < burst; ++i) {
      auto payload = "relay " + std::to_string(i);
      // A line goes out only after the commit succeeded, so each line the parent reads names a
      // relay that must survive.
      store.append_relay(payload, [to_parent, payload](std::optional<std::string> error) {
        if (!error) write_line(to_parent, payload);
      });
    }
    // Without this the child would close the store and exit normally instead of being killed.
    pause();
  });
  std::set<std::string> completed;
  // Stops at 3000 of 20000 relays, so the kill can land while the rest are still being written.
  while (completed.size() < seen_before_kill) {
    auto line = child.read_line();
    ASSERT_FALSE(line.empty()) << "the writer stopped after " << completed.size() << " relays";
    completed.insert(line);
  }
  child.kill();
  child.wait();

  std::set<std::string> kept;
  // insert reports false for a payload seen before, so a relay stored twice fails here.
  for (const auto& relay : read_file(file).relays) EXPECT_TRUE(kept.insert(relay.payload).second) << relay.payload;
  // Checked in one direction only: relays committed shortly before the kill may be in the file
  // although the parent never read their lines.
  for (const auto& payload : completed) EXPECT_TRUE(kept.contains(payload)) << payload << " was lost";
}

TEST(JournalStore, ReportsAFailedWriteAndGoesOnWritingAfterIt) {
  ScratchFolder folder;
  auto file = folder / "journal.sqlite3";
  // Runs in a child because the limit holds for the whole process, and a lowered hard limit cannot
  // be raised again without privileges.
  Child child([&](int to_parent) {
    std::unique_ptr<Store> holder;
    auto& store = open_store(holder, file);
    // No file of this process may grow past 1 MB: a bigger write fails as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // 1 << 20 is 1,048,576 bytes, and the middle payload of 4 << 20 is four times that. With
    // SIGXFSZ ignored the write returns an error; otherwise the signal would end the child.
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    for (std::string payload : {std::string("small before"), std::string(4 << 20, 'x'), std::string("small after")}) {
      // Each append is waited for before the next one starts, so the three lines arrive in the
      // order of the payloads.
      auto error = committed([&](Committed done) { store.append_relay(payload, done); });
      write_line(to_parent, error.empty() ? "ok" : "failed: " + error);
    }
  });
  EXPECT_EQ(child.read_line(), "ok");
  EXPECT_NE(child.read_line().find("failed: "), std::string::npos);
  EXPECT_EQ(child.read_line(), "ok");
  EXPECT_EQ(child.wait(), 0);

  std::vector<std::string> kept;
  // The parent has no size limit. The failed payload must leave no trace, and the relay written
  // after it must be there.
  for (const auto& relay : read_file(file).relays) kept.push_back(relay.payload);
  EXPECT_EQ(kept, (std::vector<std::string>{"small before", "small after"}));
}

}  // namespace
