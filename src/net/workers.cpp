#include "net/workers.hpp"

namespace tovrello::net {

Workers::~Workers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void Workers::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  // Each waiting task has a thread of its own: a waiting thread not yet
  // claimed by an earlier task, or a new one.
  if (tasks_.size() <= idle_) wake_.notify_one();
  else threads_.emplace_back([this] { work(); });
}

void Workers::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what the task holds is released outside the lock too
    lock.lock();
  }
}

}  // namespace tovrello::net
