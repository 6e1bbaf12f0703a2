#pragma once

#include <string>
#include <string_view>

// Reading web addresses as a browser does, on libcurl's URL parser.
namespace tovrello::net {

// As a browser reads an address typed or scraped from markup: surrounding
// spaces and controls and any tab or line break inside are dropped, and
// spaces and non-ASCII bytes after the host are percent-encoded (libcurl
// sends them raw otherwise). A non-ASCII host is left to libcurl's IDN.
std::string normalize_url(std::string_view url);

// Checks that `url` is an absolute http or https address and sets `scheme`;
// returns the reason when it is not, else "".
std::string check_url(const std::string& url, std::string& scheme);

// The scheme of an address, "" when it has none that libcurl reads.
std::string scheme_of(const std::string& url);

// An address as it may be shown or sent on: without user name, password
// and fragment (one that does not parse loses whatever could be user info).
std::string public_address(const std::string& url);

// `location` read against `base`, as a browser resolves a redirect.
std::string resolve(const std::string& base, const std::string& location);

}  // namespace tovrello::net
