// The worker pool: no task is left waiting, whether it comes in a burst, from
// several threads at once, or while every worker is busy; without a limit a
// quick task never waits behind slow ones.
#include "pool/thread_pool.hpp"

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

// `count` tasks that each hold their worker until `released` is set.
void block_workers(ThreadPool& pool, int count, std::shared_future<void> released, std::atomic<int>& blocked) {
  for (int i = 0; i < count; ++i)
    pool.post([&blocked, released] {
      ++blocked;
      released.wait();
    });
  ASSERT_TRUE(reaches(blocked, count));
}

TEST(ThreadPool, RunsEveryTaskOfBurstsFromSeveralThreads) {
  for (std::size_t max_threads : {std::size_t{4}, ThreadPool::unlimited}) {
    SCOPED_TRACE(max_threads);
    ThreadPool pool{max_threads};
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
}

TEST(ThreadPool, AtItsLimitQueuesTasksUntilAWorkerIsFree) {
  std::promise<void> release;
  std::atomic<int> blocked{0}, done{0};
  ThreadPool pool{2};  // last, so that it goes first
  block_workers(pool, 2, release.get_future().share(), blocked);
  for (int i = 0; i < 100; ++i) pool.post([&] { ++done; });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(done, 0);
  release.set_value();
  EXPECT_TRUE(reaches(done, 100));
}

TEST(ThreadPool, WithoutALimitAQuickTaskRunsWhileOthersHoldEveryWorker) {
  std::promise<void> release;
  std::atomic<int> blocked{0}, done{0};
  ThreadPool pool{ThreadPool::unlimited};
  block_workers(pool, 8, release.get_future().share(), blocked);
  pool.post([&] { ++done; });
  EXPECT_TRUE(reaches(done, 1));
  release.set_value();
}

TEST(ThreadPool, ATaskAfterAQuietSpellStillRuns) {
  ThreadPool pool{1};
  std::atomic<int> done{0};
  for (int round = 1; round <= 50; ++round) {
    pool.post([&] { ++done; });
    ASSERT_TRUE(reaches(done, round));
  }
}

TEST(ThreadPool, RunsEveryPostedTaskBeforeItGoes) {
  std::atomic<int> done{0};
  {
    std::promise<void> release;
    std::atomic<int> blocked{0};
    ThreadPool pool{1};
    block_workers(pool, 1, release.get_future().share(), blocked);
    for (int i = 0; i < 20; ++i) pool.post([&] { ++done; });
    release.set_value();
  }
  EXPECT_EQ(done, 20);
}

// The host's tasks may post further tasks at any time, also while the pool
// is being destroyed; without a limit that adds a thread meanwhile.
TEST(ThreadPool, ATaskPostedWhileThePoolGoesStillRuns) {
  std::atomic<int> done{0};
  {
    ThreadPool pool{ThreadPool::unlimited};
    pool.post([&] {
      std::this_thread::sleep_for(20ms);  // the destructor is waiting by now
      pool.post([&] { ++done; });
    });
  }
  EXPECT_EQ(done, 1);
}

}  // namespace
