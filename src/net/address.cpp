/*
 * Cleans, checks, shortens and resolves web addresses, mostly through libcurl's URL handle. Each
 * function works on its own handle and returns plain strings, so no state is shared between calls.
 * Addresses that do not parse are handled by plain text rules instead.
 */
#include "net/address.hpp"

#include <curl/curl.h>

#include <memory>

namespace tovrello::net {
namespace {

struct UrlCloser {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlCloser>;

std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  // A part that the address lacks is an error to libcurl and comes back as an empty string.
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

// An address that does not parse, without anything that could be a user
// name or password: whatever precedes the last "@" of what may be its
// authority (up to "?" or "#", as a "/" inside a password is no end).
std::string without_userinfo(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  std::size_t at = url.substr(0, url.find_first_of("?#")).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

}  // namespace

std::string normalize_url(std::string_view url) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  // Breaks go first: one inside "://" must not hide where the host ends.
  std::string joined(url);
  std::erase_if(joined, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  std::size_t authority = joined.find("://");
  std::size_t after_host = authority == std::string::npos ? 0 : joined.find_first_of("/?#", authority + 3);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string normalized;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    auto c = static_cast<unsigned char>(joined[i]);
    if (i >= after_host && (c == ' ' || c >= 0x80)) {
      normalized += '%';
      normalized += hex[c >> 4];
      normalized += hex[c & 15];
    } else {
      normalized += static_cast<char>(c);
    }
  }
  return normalized;
}

std::string check_url(const std::string& url, std::string& scheme) {
  Url parsed(curl_url());
  CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE);
  if (code != CURLUE_OK) return curl_url_strerror(code);
  // `scheme` is set before it is judged, so scheme_of can report "ftp" although this check refuses
  // it. When parsing fails, it is left as it was.
  scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return "unsupported scheme \"" + scheme + "\"";
  return {};
}

std::string scheme_of(const std::string& url) {
  std::string scheme;
  check_url(url, scheme);
  return scheme;
}

std::string public_address(const std::string& url) {
  Url parsed(curl_url());
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
    return without_userinfo(url);
  // Setting a part to null removes it from the handle, and the address is then put together
  // without it.
  curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return url_part(parsed.get(), CURLUPART_URL);
}

std::string resolve(const std::string& base, const std::string& location) {
  Url parsed(curl_url());
  if (curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
    return location;
  return url_part(parsed.get(), CURLUPART_URL);
}

}  // namespace tovrello::net
