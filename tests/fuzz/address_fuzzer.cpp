// Addresses as pages hand them to http_get and servers send them in
// redirects: reading one never fails hard, and what is read is stable.
#include "checks.hpp"
#include "net/address.hpp"

#include <cstdint>

using tovrello::fuzz::check;
namespace net = tovrello::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The part before the first line feed is an address; the rest a redirect's Location.
  auto newline = input.find('\n');
  auto typed = input.substr(0, newline);
  auto address = net::normalize_url(typed);
  check(net::normalize_url(address) == address, "an address read once reads the same again");
  std::string without_breaks(typed);
  std::erase_if(without_breaks, [](char c) { return c == '\t' || c == '\r'; });
  check(net::normalize_url(without_breaks) == address, "tabs and line breaks inside an address change nothing");

  std::string scheme;
  if (!net::check_url(address, scheme).empty()) return 0;
  check(scheme == "http" || scheme == "https", "only web addresses are accepted");
  check(net::scheme_of(address) == scheme, "the scheme is read the same way twice");

  auto shown = net::public_address(address);
  check(shown.find('#') == std::string::npos, "a public address has no fragment");
  auto at = shown.find('@');
  check(at == std::string::npos || at > shown.find_first_of("/?", scheme.size() + 3),
        "a public address has no user name or password");

  if (newline == std::string_view::npos) return 0;
  auto next = net::normalize_url(net::resolve(address, std::string(input.substr(newline + 1))));
  std::string next_scheme;
  if (net::check_url(next, next_scheme).empty())
    check(next_scheme == "http" || next_scheme == "https", "a redirect leads to a web address or fails");
  return 0;
}
