#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace tovrello::net {

// The bytes that calls in flight hold as bodies and texts, kept within
// `total` for all of them together. A call that finds no room waits for it;
// none fails for want of room.
//
// No call can starve: the oldest call may always grow to `per_call`,
// because every other call leaves it that much room. When it ends, the next
// oldest finds the same room kept for it, and so on. So `total` must be at
// least `per_call`, and no call may ever hold more than `per_call`.
class MemoryBudget {
 public:
  using Ticket = std::uint64_t;

  // `on_room` runs after bytes come back, on the thread that gave them back,
  // for whoever waits without blocking (try_take); it must be quick.
  MemoryBudget(std::size_t total, std::size_t per_call, std::function<void()> on_room = nullptr);

  // A new call, younger than every call before it.
  Ticket join();
  // Takes `bytes` for the call if there is room; never waits.
  bool try_take(Ticket ticket, std::size_t bytes);
  // Takes `bytes` for the call, waiting until there is room.
  void take(Ticket ticket, std::size_t bytes);
  void give_back(Ticket ticket, std::size_t bytes);
  // The call ends; whatever it held comes back.
  void leave(Ticket ticket);

  std::size_t held() const;
  std::size_t total() const { return total_; }

 private:
  bool fits(Ticket ticket, std::size_t bytes) const;  // mutex_ held
  void returned();

  const std::size_t total_;
  const std::size_t per_call_;
  const std::function<void()> on_room_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  Ticket next_ = 0;
  std::size_t held_ = 0;
  std::map<Ticket, std::size_t> calls_;  // held per call; the first is the oldest
};

}  // namespace tovrello::net
