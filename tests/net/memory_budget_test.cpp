#include "net/memory_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace tovrello::net {
namespace {

// A total of 100 with room for one call of 60: whoever is not the oldest
// call must leave the oldest its 60.
TEST(MemoryBudget, TheOldestCallAlwaysHasRoomForAWholeCall) {
  enum Op { take, give, leave };
  struct Step {
    const char* what;
    int call;  // index in join order
    Op op;
    std::size_t bytes;
    bool granted;
    std::size_t held_after;
  };
  const Step steps[] = {
      {"a younger call may use what the oldest does not need", 1, take, 40, true, 40},
      {"but not the oldest call's room", 1, take, 1, false, 40},
      {"nor may a third call", 2, take, 1, false, 40},
      {"the oldest takes its whole room", 0, take, 60, true, 100},
      {"what the oldest gives back is free again", 0, give, 30, true, 70},
      {"yet still kept for the oldest", 2, take, 1, false, 70},
      {"the oldest ends: the next oldest may grow", 0, leave, 0, true, 40},
      {"to the whole call", 1, take, 20, true, 60},
      {"with the oldest whole, the rest is free", 2, take, 40, true, 100},
      {"once it ends, the youngest is the oldest", 1, leave, 0, true, 40},
      {"and may take the whole budget", 2, take, 60, true, 100},
  };
  MemoryBudget budget(100, 60);
  std::vector<MemoryBudget::Ticket> calls = {budget.join(), budget.join(), budget.join()};
  for (const Step& s : steps) {
    bool granted = true;
    if (s.op == take) granted = budget.try_take(calls[s.call], s.bytes);
    if (s.op == give) budget.give_back(calls[s.call], s.bytes);
    if (s.op == leave) budget.leave(calls[s.call]);
    EXPECT_EQ(granted, s.granted) << s.what;
    EXPECT_EQ(budget.held(), s.held_after) << s.what;
  }
}

TEST(MemoryBudget, ReturnedBytesWakeThoseWhoCannotWait) {
  std::atomic<int> rooms = 0;
  MemoryBudget budget(10, 10, [&] { ++rooms; });
  auto oldest = budget.join(), other = budget.join();
  ASSERT_TRUE(budget.try_take(oldest, 4));
  budget.give_back(oldest, 4);
  budget.leave(oldest);  // held nothing, yet its kept room is free now
  EXPECT_EQ(rooms, 2);
  EXPECT_TRUE(budget.try_take(other, 10));
}

TEST(MemoryBudget, ABudgetSmallerThanOneCallIsRefused) { EXPECT_THROW(MemoryBudget(59, 60), std::invalid_argument); }

// Sixteen calls of a 64 MiB body and its text (three times as large), in
// 64 KiB pieces as the engine takes them, in a budget of two whole calls:
// every call gets through, and together they never hold more than the
// budget.
TEST(MemoryBudget, SixteenLargeCallsAllFinishWithinTheBudget) {
  constexpr std::size_t piece = 64 << 10, body = 64 << 20, text = 3 * body, call = body + text;
  MemoryBudget budget(2 * call, call);
  std::atomic<std::size_t> peak = 0;
  auto note_peak = [&] {
    std::size_t now = budget.held(), seen = peak;
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  };
  std::vector<std::future<void>> calls;
  for (int i = 0; i < 16; ++i) {
    MemoryBudget::Ticket ticket = budget.join();
    calls.push_back(std::async(std::launch::async, [&, ticket] {
      for (std::size_t got = 0; got < body; got += piece) {
        while (!budget.try_take(ticket, piece)) std::this_thread::sleep_for(std::chrono::microseconds(200));  // paused
        note_peak();
      }
      for (std::size_t made = 0; made < text; made += piece) {
        budget.take(ticket, piece);  // a decoder
        note_peak();
      }
      budget.give_back(ticket, body);
      budget.leave(ticket);
    }));
  }
  for (auto& c : calls) {
    if (c.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
      std::fprintf(stderr, "the calls are stuck waiting for each other\n");
      std::_Exit(1);  // the waiting threads cannot be joined
    }
  }
  EXPECT_LE(peak, budget.total());
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace tovrello::net
