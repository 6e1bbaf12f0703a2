#include "pool/thread_pool.hpp"

namespace tovrello {

ThreadPool::ThreadPool(std::size_t max_threads) : max_threads_(max_threads) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A task may still post, and so add a thread, while the others are joined.
  for (;;) {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      if (threads_.empty()) return;
      thread = std::move(threads_.back());
      threads_.pop_back();
    }
    thread.join();
  }
}

void ThreadPool::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  // A burst needs no wake-up per task: threads that are awake keep taking
  // tasks until the queue is empty, so only an idle thread not yet claimed
  // by an earlier task is worth waking, else a new thread if the limit allows.
  if (tasks_.size() <= idle_) wake_.notify_one();
  else if (threads_.size() < max_threads_) threads_.emplace_back([this] { work(); });
}

void ThreadPool::work() {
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

}  // namespace tovrello
