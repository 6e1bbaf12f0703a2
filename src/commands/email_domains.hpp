#pragma once

#include "core/arguments.hpp"
#include "core/host.hpp"

#include <string>
#include <string_view>

namespace tovrello {

// The main page's event with domain check results, as they arrive:
// {"results": [[domain as asked, "deliverable" | "no-mail-server" |
// "does-not-exist" | "not-checked"], ...]}.
inline constexpr std::string_view email_domain_checks_event = "email-domain-checks";

// The page command: reads `domains` (texts, each the domain of an e-mail
// address as the page holds it) and starts the look-ups of those not yet
// checked in this run; settles at once. Every domain gets its result in an
// email-domain-checks event.
void check_email_domains(Host& host, ArgumentReader& args, Reply reply);

// The export's "邮箱检查" column for a row's comma-joined e-mail addresses:
// one result text per address, in their order, from the results of this
// run (an address whose domain is not yet checked shows as not checked).
// Any thread.
std::string email_check_column(std::string_view addresses);

// Ends the run's look-ups. Their thread reports to the host, so main calls
// this once the host has stopped running, before the host goes.
void stop_email_domain_checks();

}  // namespace tovrello
