// The e-mail domain check at scale: 1,000 addresses over 300 domains, of
// which 5 % answer after five seconds, checked as the main page asks for
// them (domain by domain, as rows arrive), against the time the look-ups
// themselves need: the slowest single look-up plus (domains / look-ups in
// flight) times the median single look-up. mail_bench.sh runs it under
// tests/mail/private-dns with the zone that `mail_bench zone` writes;
// `mail_bench domains` lists the domains for main_page.mjs.
#include "mail/domain_checker.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace tovrello::mail;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr int domain_count = 300;
constexpr int slow_count = domain_count / 20;
constexpr int address_count = 1000;

std::string domain(int i) {
  return i < slow_count ? "s" + std::to_string(i) + "-5000ms.slow.test" : "m" + std::to_string(i) + ".bench.test";
}

// Feeds `domains` to a checker one at a time, repeats included, and waits
// until each distinct one has its result.
struct Run {
  double seconds = 0;
  std::size_t domains = 0;
  std::size_t deliverable = 0;
};

Run check(const std::vector<std::string>& domains, CheckLimits limits) {
  const std::set<std::string> distinct(domains.begin(), domains.end());
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::string, DomainStatus> results;
  DomainChecker checker(
      [&](std::vector<DomainChecker::Result> settled) {
        std::lock_guard lock(mutex);
        for (const auto& [name, status] : settled) results[name] = status;
        arrived.notify_all();
      },
      limits);
  const auto start = Clock::now();
  for (const auto& name : domains) checker.check({name});
  std::unique_lock lock(mutex);
  arrived.wait(lock, [&] { return results.size() == distinct.size(); });
  Run run{Seconds(Clock::now() - start).count(), results.size(), 0};
  for (const auto& [name, status] : results) run.deliverable += status == DomainStatus::deliverable;
  return run;
}

double single_lookup(const std::string& name) { return check({name}, {.in_flight = 1}).seconds; }

}  // namespace

// The dnsmasq lines for the prompt domains.
void write_zone() {
  for (int i = slow_count; i < domain_count; ++i)
    std::printf("mx-host=%s,mail.%s,10\n", domain(i).c_str(), domain(i).c_str());
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "zone") return write_zone(), 0;
  if (argc > 1 && std::string(argv[1]) == "domains") {
    for (int i = 0; i < domain_count; ++i) std::printf("%s\n", domain(i).c_str());
    return 0;
  }
  // Single look-ups, each with a checker of its own: every prompt domain,
  // and one slow one standing for all of them.
  std::vector<double> singles;
  for (int i = slow_count; i < domain_count; ++i) singles.push_back(single_lookup(domain(i)));
  const double slowest = single_lookup(domain(0));
  singles.insert(singles.end(), slow_count, slowest);
  std::sort(singles.begin(), singles.end());
  const double median = singles[singles.size() / 2];
  const double bound = slowest + double(domain_count) / double(max_lookups_in_flight) * median;

  // The page asks for each row's domains as rows arrive: the addresses'
  // domains in row order, repeats included (the checker looks each up once).
  std::vector<std::string> asked;
  for (int i = 0; i < address_count; ++i) asked.push_back(domain(i % domain_count));
  const Run run = check(asked, {});
  std::printf("| Measure | Figure |\n|---|---|\n");
  std::printf("| Median single look-up | %.2f ms |\n", median * 1000);
  std::printf("| Slowest single look-up | %.2f s |\n", slowest);
  std::printf("| Bound: slowest + %d / %zu x median | %.2f s |\n", domain_count, max_lookups_in_flight, bound);
  std::printf("| All %d domains of %d addresses checked | %.2f s (%zu deliverable) |\n", domain_count, address_count,
              run.seconds, run.deliverable);
  std::printf("| Ratio (target <= 1.2) | %.2f |\n", run.seconds / bound);
  return run.domains == std::size_t(domain_count) && run.deliverable == std::size_t(domain_count) ? 0 : 1;
}
