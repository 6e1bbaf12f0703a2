// The e-mail domain check against a DNS server on loopback: dnsmasq and a
// server that answers late (dns/), reached through the system's resolver
// configuration as the program reaches a user's (run under private-dns).
#include "mail/domain_checker.hpp"
#include "mail/domain_names.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

using namespace tovrello::mail;
using namespace std::chrono_literals;

namespace {

// A checker whose listener's results the test waits for.
class Checked {
 public:
  explicit Checked(CheckLimits limits = {})
      : checker([this](std::vector<DomainChecker::Result> results) { received(std::move(results)); }, limits) {}

  // Asks for `domains` and waits until each has a result (bounded, so a
  // fault fails the test instead of hanging the run); returns those results.
  std::map<std::string, DomainStatus> check(const std::vector<std::string>& domains) {
    checker.check(domains);
    std::unique_lock lock(mutex);
    const bool all = arrived.wait_for(lock, 120s, [&] {
      return std::all_of(domains.begin(), domains.end(), [&](const auto& domain) { return statuses.contains(domain); });
    });
    EXPECT_TRUE(all) << "results missing";
    std::map<std::string, DomainStatus> found;
    for (const auto& domain : domains)
      if (statuses.contains(domain)) found[domain] = statuses.at(domain);
    return found;
  }

  std::size_t results_received() {
    std::lock_guard lock(mutex);
    return count;
  }

 private:
  void received(std::vector<DomainChecker::Result> results) {
    std::lock_guard lock(mutex);
    for (auto& [domain, status] : results) statuses[domain] = status;
    count += results.size();
    arrived.notify_all();
  }

  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::string, DomainStatus> statuses;
  std::size_t count = 0;

 public:
  DomainChecker checker;  // last: its thread calls received()
};

// The late server's log: "recv|send TYPE name" lines.
std::vector<std::tuple<std::string, std::string, std::string>> slow_server_log() {
  const char* path = std::getenv("DNS_FIXTURE_LOG");
  EXPECT_NE(path, nullptr) << "run under tests/mail/private-dns";
  std::vector<std::tuple<std::string, std::string, std::string>> lines;
  std::ifstream log(path ? path : "");
  std::string what, type, name;
  while (log >> what >> type >> name) lines.emplace_back(what, type, name);
  return lines;
}

std::size_t questions_for(const std::string& name) {
  std::size_t count = 0;
  for (const auto& [what, type, logged] : slow_server_log()) count += what == "recv" && logged == name;
  return count;
}

TEST(LookupName, IsTheLowerCaseAsciiFormOrNothing) {
  const std::string label63(63, 'a');
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  const struct {
    std::string domain;
    std::optional<std::string> name;
  } cases[] = {
      {"Shop.TEST", "shop.test"},
      {"shop.test.", "shop.test"},
      {" shop.test", std::nullopt},
      {"Bücher.test", "xn--bcher-kva.test"},
      {"例え.テスト", "xn--r8jz45g.xn--zckzah"},
      {"shop。test", "shop.test"},  // the ideographic full stop separates labels too
      {label63 + ".test", label63 + ".test"},
      {label63 + "a.test", std::nullopt},
      {name253, name253},
      {name253 + "b", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"a..test", std::nullopt},
      {".test", std::nullopt},
      {"sh op.test", std::nullopt},
      {"[192.0.2.1]", std::nullopt},
      {"shop.test/evil", std::nullopt},
      {std::string("shop.test\0evil", 14), std::nullopt},
      {"\xff\xfe.test", std::nullopt},
      {"\xc3.test", std::nullopt},
      {std::string(10 << 20, 'a'), std::nullopt},
  };
  for (const auto& [domain, name] : cases) EXPECT_EQ(lookup_name(domain), name) << domain.substr(0, 80);
}

TEST(DomainOf, IsWhatFollowsTheLastAt) {
  EXPECT_EQ(domain_of("sales@shop.test"), "shop.test");
  EXPECT_EQ(domain_of(" \"a@b\"@shop.test "), "shop.test");
  EXPECT_EQ(domain_of("shop.test"), "shop.test");
  EXPECT_EQ(domain_of("nobody@"), "");
}

TEST(DomainChecker, TellsTheFourResultsApart) {
  Checked checked;
  const std::map<std::string, DomainStatus> expected{
      {"shop.test", DomainStatus::deliverable},
      {"aonly.test", DomainStatus::deliverable},   // no MX: mail goes to the address
      {"v6only.test", DomainStatus::deliverable},  // likewise, IPv6 only
      {"late-100ms.slow.test", DomainStatus::deliverable},
      {"nullmx.test", DomainStatus::no_mail_server},
      {"nomail.test", DomainStatus::no_mail_server},  // exists, but neither MX nor address
      {"missing.test", DomainStatus::does_not_exist},
      {"a..test", DomainStatus::does_not_exist},
      {"servfail.slow.test", DomainStatus::not_checked},
      {"Bücher.test", DomainStatus::deliverable},  // only its ASCII form is in the zone
      {"SHOP.test.", DomainStatus::deliverable},
  };
  std::vector<std::string> domains;
  for (const auto& [domain, status] : expected) domains.push_back(domain);
  EXPECT_EQ(checked.check(domains), expected);
  for (const auto& [domain, status] : expected) EXPECT_EQ(checked.checker.result(domain), status) << domain;
  EXPECT_EQ(checked.checker.result("never-asked.test"), std::nullopt);
}

TEST(DomainChecker, LooksEachDomainUpOnceHoweverWrittenOrOftenAsked) {
  Checked checked;
  const std::vector<std::string> spellings{"once-300ms.slow.test", "ONCE-300ms.slow.test", "once-300ms.slow.test.",
                                           "once-300ms.slow.test"};
  auto first = checked.check(spellings);
  EXPECT_EQ(first.size(), 3u);
  for (const auto& [domain, status] : first) EXPECT_EQ(status, DomainStatus::deliverable) << domain;
  // Each spelling asked for gets its result, the repeated one once.
  EXPECT_EQ(checked.results_received(), 3u);

  // Asked again once known: answered from the kept result.
  checked.check({"Once-300ms.slow.test"});
  EXPECT_EQ(checked.results_received(), 4u);
  EXPECT_EQ(questions_for("once-300ms.slow.test"), 1u);
}

TEST(DomainChecker, KeepsToItsBoundOfLookupsInFlight) {
  Checked checked({.in_flight = 2, .time_limit = 20s});
  std::vector<std::string> domains;
  for (int i = 0; i < 6; ++i) domains.push_back("bound" + std::to_string(i) + "-1000ms.slow.test");
  for (const auto& [domain, status] : checked.check(domains)) EXPECT_EQ(status, DomainStatus::deliverable) << domain;

  std::set<std::string> outstanding;
  std::size_t most = 0;
  for (const auto& [what, type, name] : slow_server_log()) {
    if (!name.starts_with("bound")) continue;
    if (what == "recv") outstanding.insert(name);
    else outstanding.erase(name);
    most = std::max(most, outstanding.size());
  }
  EXPECT_EQ(most, 2u);
}

TEST(DomainChecker, ALookupPastItsTimeLimitIsNotChecked) {
  Checked checked({.in_flight = 4, .time_limit = 1s});
  const std::map<std::string, DomainStatus> expected{
      {"late-4000ms.slow.test", DomainStatus::not_checked},
      {"prompt-50ms.slow.test", DomainStatus::deliverable},
  };
  EXPECT_EQ(checked.check({"late-4000ms.slow.test", "prompt-50ms.slow.test"}), expected);
}

// Thousands of addresses at once: every domain gets exactly one result,
// none is dropped while they wait for a place in flight.
TEST(DomainChecker, AnswersEveryOneOfThousandsOfDomains) {
  Checked checked;
  std::vector<std::string> domains;
  for (int i = 0; i < 3000; ++i) domains.push_back("d" + std::to_string(i) + (i % 3 ? ".test" : ".a..test"));
  domains.push_back("shop.test");
  const auto results = checked.check(domains);
  EXPECT_EQ(results.size(), domains.size());
  EXPECT_EQ(checked.results_received(), domains.size());
  EXPECT_EQ(results.at("shop.test"), DomainStatus::deliverable);
  EXPECT_EQ(std::count_if(results.begin(), results.end(),
                          [](const auto& result) { return result.second == DomainStatus::does_not_exist; }),
            3000);
}

TEST(DomainChecker, StopsWithLookupsUnderWay) {
  std::atomic<int> calls = 0;
  {
    DomainChecker checker([&](std::vector<DomainChecker::Result>) { ++calls; });
    checker.check({"stop1-3000ms.slow.test", "stop2-3000ms.slow.test"});
    // Bounded, so a fault fails the test instead of hanging the run.
    for (int i = 0; i < 6000 && questions_for("stop2-3000ms.slow.test") == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(questions_for("stop2-3000ms.slow.test"), 1u);
  }
  EXPECT_EQ(calls, 0);
}

TEST(ColumnText, GivesOneResultPerAddressInTheirOrder) {
  Checked checked;
  checked.check({"shop.test", "nullmx.test", "missing.test"});
  const auto result_of = [&](std::string_view domain) { return checked.checker.result(domain); };
  EXPECT_EQ(column_text("b@nullmx.test, a@SHOP.test,c@missing.test,,d@never-asked.test,e@shop.test,bad@", result_of),
            "无邮件服务器,域名可收信,域名不存在,未检查,域名可收信,域名不存在");
  EXPECT_EQ(column_text("", result_of), "");
}

}  // namespace
