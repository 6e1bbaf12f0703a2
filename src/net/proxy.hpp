#pragma once

#include <string>
#include <string_view>

namespace tovrello::net {

// The proxy variables of the environment, read once per call. Lower case
// wins over upper case, as in libcurl and most tools; libcurl itself skips
// upper-case HTTP_PROXY (a CGI safeguard that does not apply to a desktop
// program), so the choice is made here for every scheme.
struct ProxyEnvironment {
  std::string http;      // http_proxy / HTTP_PROXY
  std::string https;     // https_proxy / HTTPS_PROXY
  std::string all;       // all_proxy / ALL_PROXY
  std::string no_proxy;  // no_proxy / NO_PROXY, in libcurl's syntax

  static ProxyEnvironment read();
};

// The proxy for a request with `scheme` ("http" or "https") to `url`, in
// libcurl's form, "" for a direct connection: the environment's when it
// names one for the scheme, else the desktop's.
std::string choose_proxy(const ProxyEnvironment& environment, std::string_view scheme,
                         const std::string& url);

}  // namespace tovrello::net
