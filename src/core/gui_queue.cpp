/*
 * Gathers tasks under a mutex and runs them in batches, in the order they were posted.
 */
#include "core/gui_queue.hpp"

#include <utility>

namespace tovrello {

void GuiQueue::post(std::function<void()> task) {
  bool schedule;
  {
    std::unique_lock lock(mutex_);
    if (closed_) {
      lock.unlock();
      task = nullptr;  // outside the lock: dropping a task may settle a call, which posts again
      return;
    }
    tasks_.push_back(std::move(task));
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) backend_.post([self = shared_from_this()] { self->drain(); });
}

void GuiQueue::run_on_gui_thread(std::function<void()> task) {
  if (on_gui_thread() && !closed_) task();
  else post(std::move(task));
}

void GuiQueue::close() {
  // Declared outside the locked block, so the dropped tasks are destroyed after the mutex is free.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
}

void GuiQueue::drain() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    // Cleared before the tasks run, so one that posts again schedules another drain.
    scheduled_ = false;
  }
  for (auto& task : tasks) task();
}

}  // namespace tovrello
