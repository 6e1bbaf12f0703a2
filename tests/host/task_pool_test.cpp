// The worker pool: no task is left waiting, whether it comes in a burst, from
// several threads at once, or while every worker is busy.
#include "core/task_pool.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

using namespace tovrello;
using namespace std::chrono_literals;

namespace {

// Waits a bounded time for `count` to reach `expected`.
bool reaches(const std::atomic<int>& count, int expected) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (count < expected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return count == expected;
}

TEST(TaskPool, RunsEveryTaskOfBurstsFromSeveralThreads) {
  TaskPool pool{4};
  std::atomic<int> done{0};
  constexpr int per_thread = 5000;
  auto post_burst = [&] {
    for (int i = 0; i < per_thread; ++i) pool.post([&] { ++done; });
  };
  std::thread first(post_burst), second(post_burst);
  first.join();
  second.join();
  EXPECT_TRUE(reaches(done, 2 * per_thread));
}

TEST(TaskPool, RunsTasksQueuedWhileEveryWorkerIsBusy) {
  TaskPool pool{2};
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> blocked{0}, done{0};
  for (int i = 0; i < 2; ++i)
    pool.post([&, released] {
      ++blocked;
      released.wait();
    });
  ASSERT_TRUE(reaches(blocked, 2));
  for (int i = 0; i < 100; ++i) pool.post([&] { ++done; });
  EXPECT_EQ(done, 0);
  release.set_value();
  EXPECT_TRUE(reaches(done, 100));
}

TEST(TaskPool, ATaskAfterAQuietSpellStillRuns) {
  TaskPool pool{1};
  std::atomic<int> done{0};
  for (int round = 1; round <= 50; ++round) {
    pool.post([&] { ++done; });
    ASSERT_TRUE(reaches(done, round));
  }
}

}  // namespace
