#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovrello {

// A few worker threads that run command tasks off the GUI thread.
class TaskPool {
 public:
  explicit TaskPool(unsigned threads = 4);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;  // workers waiting for a task
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tovrello
