#pragma once

#include "core/outcome.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace tovrello {

// The answer channel of one command call. Copies share one state; the call
// settles exactly once: the first settle wins, and a call whose last copy goes
// away unsettled fails, so no page promise is ever left pending.
class Reply {
 public:
  using Settle = std::function<void(Outcome)>;

  explicit Reply(Settle settle) : state_(std::make_shared<State>(std::move(settle))) {}

  void operator()(Outcome outcome) const { state_->settle(std::move(outcome)); }

 private:
  struct State {
    explicit State(Settle s) : settle_once(std::move(s)) {}
    ~State() { settle(Outcome::failure("the host dropped the call")); }
    void settle(Outcome outcome) {
      if (!settled.exchange(true)) settle_once(std::move(outcome));
    }
    Settle settle_once;
    std::atomic<bool> settled{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace tovrello
