#pragma once

#include "core/backend.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tovrello {

// Tasks for the GUI thread. They wait in one queue that a single backend post
// drains, so a burst of posts from the workers costs one wake-up, not one
// each. Shared by whatever may still post late (a reply settled by the HTTP
// engine's thread), so that after close() such posts are dropped instead of
// reaching a backend that is gone.
class GuiQueue : public std::enable_shared_from_this<GuiQueue> {
 public:
  // Made on the GUI thread, which it remembers.
  explicit GuiQueue(Backend& backend) : backend_(backend) {}

  // Queues `task`; callable from any thread.
  void post(std::function<void()> task);
  // Runs `task` at once when called on the GUI thread, else queues it.
  void run_on_gui_thread(std::function<void()> task);
  bool on_gui_thread() const { return std::this_thread::get_id() == gui_thread_; }
  // Drops what waits and everything posted later.
  void close();

 private:
  void drain();

  Backend& backend_;
  const std::thread::id gui_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace tovrello
