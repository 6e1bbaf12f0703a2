#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace tovrello {

// Worker threads for tasks posted from any thread. A thread is made when a
// task finds no idle thread, up to `max_threads`; threads then stay and wait
// for more. With no limit every waiting task has a thread of its own, so a
// slow task never holds up a quick one behind it. Standard threads and locks,
// so that ThreadSanitizer sees every hand-over.
class ThreadPool {
 public:
  static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

  explicit ThreadPool(std::size_t max_threads);
  // Runs every posted task first.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);

 private:
  void work();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  std::size_t idle_ = 0;                     // threads waiting for a task; guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::vector<std::thread> threads_;         // guarded by mutex_
};

}  // namespace tovrello
