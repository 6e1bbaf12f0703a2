/*
 * Cuts the domain out of an address and turns it into the one spelling used for DNS queries and as
 * the key for results. Cheap checks on length and UTF-8 come first, then GLib's IDNA conversion,
 * then clean-up and a check of the ASCII result.
 */
#include "mail/domain_names.hpp"

#include "mail/limits.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace tovrello::mail {

namespace {

constexpr std::size_t max_name_length = 253;
constexpr std::size_t max_label_length = 63;

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

constexpr bool is_name_character(char c) {
  // Capitals are missing on purpose: lookup_name lowers the name before it is checked.
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// label counts the characters since the last dot, so "a..b" and ".a" fail at a dot with a count of
// 0. A final dot fails at the end, which is why lookup_name removes one first.
bool is_dns_name(std::string_view name) {
  if (name.empty() || name.size() > max_name_length) return false;
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (!is_name_character(c) || ++label > max_label_length) {
      return false;
    }
  }
  return label > 0;
}

}  // namespace

std::string_view domain_of(std::string_view address) {
  const auto at = address.rfind('@');
  return trimmed(at == std::string_view::npos ? address : address.substr(at + 1));
}

std::optional<std::string> lookup_name(std::string_view domain) {
  if (domain.size() > max_domain_text_bytes) return std::nullopt;
  // With an explicit length, a NUL byte fails validation too.
  if (domain.empty() || !g_utf8_validate(domain.data(), static_cast<gssize>(domain.size()), nullptr))
    return std::nullopt;
  // g_hostname_to_ascii needs a terminating NUL, which a string_view does not promise.
  const std::string text(domain);
  std::unique_ptr<char, decltype(&g_free)> ascii(g_hostname_to_ascii(text.c_str()), g_free);
  if (!ascii) return std::nullopt;
  std::string name(ascii.get());
  if (name.ends_with('.')) name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (!is_dns_name(name)) return std::nullopt;
  return name;
}

}  // namespace tovrello::mail
