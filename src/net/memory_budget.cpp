/*
 * Admits bytes against one shared total while setting aside, for the oldest ticket, whatever it
 * has yet to take of its per-call share. One mutex guards the sum and the per-ticket counts, which
 * change together. A ticket is usable from join until leave.
 */
#include "net/memory_budget.hpp"

#include <stdexcept>

namespace tovrello::net {

MemoryBudget::MemoryBudget(std::size_t total, std::size_t per_call, std::function<void()> on_room)
    : total_(total), per_call_(per_call), on_room_(std::move(on_room)) {
  if (total < per_call) throw std::invalid_argument("a memory budget must hold at least one whole call");
}

MemoryBudget::Ticket MemoryBudget::join() {
  std::lock_guard lock(mutex_);
  calls_.emplace(next_, 0);
  return next_++;
}

bool MemoryBudget::fits(Ticket ticket, std::size_t bytes) const {
  auto oldest = calls_.begin();
  std::size_t kept_for_oldest = 0;
  // With a total of 10 and a share of 4, an oldest call holding 1 keeps 3 aside, so another call
  // fits only while the sum stays within 7.
  if (oldest->first != ticket && oldest->second < per_call_) kept_for_oldest = per_call_ - oldest->second;
  return held_ + bytes + kept_for_oldest <= total_;
}

bool MemoryBudget::try_take(Ticket ticket, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (!fits(ticket, bytes)) return false;
  held_ += bytes;
  calls_.at(ticket) += bytes;
  return true;
}

void MemoryBudget::take(Ticket ticket, std::size_t bytes) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return fits(ticket, bytes); });
  held_ += bytes;
  calls_.at(ticket) += bytes;
}

void MemoryBudget::give_back(Ticket ticket, std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    calls_.at(ticket) -= bytes;
    held_ -= bytes;
  }
  returned();
}

void MemoryBudget::leave(Ticket ticket) {
  {
    std::lock_guard lock(mutex_);
    auto call = calls_.find(ticket);
    held_ -= call->second;
    calls_.erase(call);
  }
  // Even a call that held nothing may have been the oldest, whose room the
  // others kept free.
  returned();
}

void MemoryBudget::returned() {
  // Wakes every waiter, since each waits for its own size and a single one woken might still not
  // fit.
  room_.notify_all();
  if (on_room_) on_room_();
}

std::size_t MemoryBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace tovrello::net
