// The name an e-mail address's domain is looked up by: any bytes give
// nothing or a DNS name (lower-case letters, digits, "-" and "_" in labels
// of 1 to 63 characters, 253 in all), the same for the name itself, and the
// export column gives one result per address.
#include "checks.hpp"
#include "mail/domain_names.hpp"
#include "mail/domain_status.hpp"

#include <algorithm>
#include <cstdint>

using tovrello::fuzz::check;

namespace {

bool is_dns_name(std::string_view name) {
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.') return false;
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (++label > 63) return false;
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto name = tovrello::mail::lookup_name(text);
  if (name) {
    check(is_dns_name(*name), "a lookup name is a DNS name");
    check(tovrello::mail::lookup_name(*name) == name, "a lookup name stands for itself");
  }

  const auto column = tovrello::mail::column_text(
      text, [](std::string_view) { return std::optional(tovrello::mail::DomainStatus::deliverable); });
  const auto addresses = std::count_if(text.begin(), text.end(), [](char c) { return c == ','; }) + 1;
  const auto results = column.empty() ? 0 : std::count(column.begin(), column.end(), ',') + 1;
  check(results <= addresses, "no more results than addresses");
  return 0;
}
