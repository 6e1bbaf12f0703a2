/*
 * Keeps one domain checker for the run and links it to the page and the export.
 * check_email_domains creates it on first use and gives it domains, its callback emits results as
 * events, and email_check_column reads what is known so far. These and stop_email_domain_checks
 * share the pointer, so each holds checker_mutex while touching it.
 */
#include "commands/email_domains.hpp"

#include "app/identity.hpp"
#include "mail/domain_checker.hpp"

#include <memory>
#include <mutex>
#include <system_error>

namespace tovrello {

namespace {

// The run's checker, made on the first check and kept until stopped, so
// each domain is looked up once per run.
std::mutex checker_mutex;
std::unique_ptr<mail::DomainChecker> checker;

nlohmann::json event_payload(const std::vector<mail::DomainChecker::Result>& results) {
  auto list = nlohmann::json::array();
  // The list is already an array, so each braced pair is added as a two-element array such as
  // ["a.example", "deliverable"], not as an object member.
  for (const auto& [domain, status] : results) list.push_back({domain, mail::status_key(status)});
  return {{"results", std::move(list)}};
}

}  // namespace

void check_email_domains(Host& host, ArgumentReader& args, Reply reply) {
  const auto& list = args.array("domains");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  std::vector<std::string> domains;
  for (const auto& domain : list) {
    // All entries are read before the checker is touched, so one value that is not text rejects
    // the whole call.
    if (!domain.is_string())
      return reply(Outcome::failure("argument \"domains\" of check_email_domains must hold texts"));
    domains.push_back(domain.get<std::string>());
  }
  std::lock_guard lock(checker_mutex);
  try {
    if (!checker)
      checker = std::make_unique<mail::DomainChecker>([&host](std::vector<mail::DomainChecker::Result> results) {
        host.emit(identity::main_label, email_domain_checks_event, event_payload(results));
      });
  } catch (const std::system_error& error) {
    return reply(Outcome::failure(error.what()));
  }
  checker->check(std::move(domains));
  reply(Outcome::success());
}

std::string email_check_column(std::string_view addresses) {
  std::lock_guard lock(checker_mutex);
  return mail::column_text(addresses, [](std::string_view domain) -> std::optional<mail::DomainStatus> {
    if (!checker) return std::nullopt;
    return checker->result(domain);
  });
}

void stop_email_domain_checks() {
  std::unique_ptr<mail::DomainChecker> stopped;
  {
    std::lock_guard lock(checker_mutex);
    // Only the pointer is moved under the lock; the checker is destroyed when the function ends,
    // with the mutex free again.
    stopped = std::move(checker);
  }
}

}  // namespace tovrello
