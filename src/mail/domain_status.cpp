/*
 * Turns look-up results into text: a fixed key, a Chinese label, and the joined labels for one row
 * of addresses. In both switches not_checked leaves through the final return, which also gives the
 * function a value for a number outside the enum.
 */
#include "mail/domain_status.hpp"

#include "mail/domain_names.hpp"

namespace tovrello::mail {

std::string_view status_key(DomainStatus status) {
  switch (status) {
    case DomainStatus::deliverable:
      return "deliverable";
    case DomainStatus::no_mail_server:
      return "no-mail-server";
    case DomainStatus::does_not_exist:
      return "does-not-exist";
    case DomainStatus::not_checked:
      break;
  }
  return "not-checked";
}

std::string_view status_text(DomainStatus status) {
  switch (status) {
    case DomainStatus::deliverable:
      return "域名可收信";
    case DomainStatus::no_mail_server:
      return "无邮件服务器";
    case DomainStatus::does_not_exist:
      return "域名不存在";
    case DomainStatus::not_checked:
      break;
  }
  return "未检查";
}

std::string column_text(std::string_view addresses,
                        const std::function<std::optional<DomainStatus>(std::string_view domain)>& result_of) {
  std::string text;
  while (!addresses.empty()) {
    // With no comma left, substr takes the rest and the whole view is removed, which ends the
    // loop.
    const auto comma = addresses.find(',');
    const auto address = addresses.substr(0, comma);
    addresses.remove_prefix(comma == std::string_view::npos ? addresses.size() : comma + 1);
    if (address.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
    // No status text is empty, so an empty `text` means that no address has been written yet.
    if (!text.empty()) text += ',';
    text += status_text(result_of(domain_of(address)).value_or(DomainStatus::not_checked));
  }
  return text;
}

}  // namespace tovrello::mail
