#pragma once

#include "mail/domain_status.hpp"
#include "mail/limits.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tovrello::mail {

// How many look-ups at once, and for how long each (see limits.hpp).
struct CheckLimits {
  std::size_t in_flight = max_lookups_in_flight;
  std::chrono::milliseconds time_limit = lookup_time_limit;
};

// Checks the domains of e-mail addresses against the DNS (c-ares, with the
// system's resolver configuration) on a thread of its own. Each distinct
// domain is looked up once: MX, and A then AAAA when it has no MX. At most
// `in_flight` domains are looked up at once, each for at most `time_limit`;
// the rest wait in the order they were asked for. Results are kept for the
// checker's life, one small entry per domain.
class DomainChecker {
 public:
  struct Result {
    std::string domain;  // as it was asked for
    DomainStatus status;
  };
  // Called on the checker's thread with the results settled since its last
  // call, each asked-for spelling of a domain once.
  using Listener = std::function<void(std::vector<Result> results)>;

  // Throws std::system_error when the thread cannot be set up.
  explicit DomainChecker(Listener listener, CheckLimits limits = {});
  // Ends the look-ups still under way; their domains get no result.
  ~DomainChecker();
  DomainChecker(const DomainChecker&) = delete;
  DomainChecker& operator=(const DomainChecker&) = delete;

  // Any thread; returns at once. Every domain gets a result through the
  // listener: one already known in the next call, the others once looked up.
  void check(std::vector<std::string> domains);

  // Any thread. The status kept for `domain` as written; nothing while its
  // look-up has not ended (or was never asked for).
  std::optional<DomainStatus> result(std::string_view domain) const;

 private:
  class Lookups;
  void run();
  void wake() const;
  std::optional<DomainStatus> stored(const std::string& name) const;
  void store(const std::string& name, DomainStatus status);

  const Listener listener_;
  const CheckLimits limits_;
  const int wake_fd_;  // an eventfd: written when there is something for the thread
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;                         // waiting for the thread
  std::unordered_map<std::string, DomainStatus> results_;  // by lookup name
  bool stopping_ = false;
  std::thread thread_;  // last: it uses everything above
};

}  // namespace tovrello::mail
