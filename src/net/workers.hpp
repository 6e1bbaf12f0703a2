#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovrello::net {

// Threads for the slow steps of a call (asking the desktop for a proxy,
// decoding a body), so that the engine thread only drives transfers. A
// thread per waiting task: a slow proxy answer or a large body never holds
// up a small call behind it. Threads are made as the number of tasks at once
// grows and then wait for more; standard threads and locks, so that
// ThreadSanitizer sees every hand-over.
class Workers {
 public:
  Workers() = default;
  ~Workers();  // runs every posted task first
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void post(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;  // threads waiting for a task
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tovrello::net
