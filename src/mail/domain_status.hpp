#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovrello::mail {

// What the look-up of an e-mail address's domain found.
enum class DomainStatus {
  deliverable,     // a mail server (MX), or an address that takes mail in its place
  no_mail_server,  // the domain exists without either, or refuses mail (null MX "0 .")
  does_not_exist,  // the DNS says so, or no DNS name can hold the domain
  not_checked,     // no answer within the time limit, no network, or a server failure
};

// The status as the main page's events name it.
std::string_view status_key(DomainStatus status);

// The status as the export column and the page show it (Chinese).
std::string_view status_text(DomainStatus status);

// The export column for a row's comma-joined addresses: one status text per
// address, in the addresses' order, joined by commas. `result_of(domain)`
// gives the status kept for a domain as written, nothing while it is
// unknown, which shows as not checked.
std::string column_text(std::string_view addresses,
                        const std::function<std::optional<DomainStatus>(std::string_view domain)>& result_of);

}  // namespace tovrello::mail
