#pragma once

#include <functional>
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

// The desktop's proxy for an address, in libcurl's form ("" for a direct
// connection); system_proxy_for in the program. May take seconds (a PAC
// script), so it is never asked on the engine thread.
using DesktopProxy = std::function<std::string(const std::string& url)>;

// The proxy for a request with `scheme` ("http" or "https") to `url`, in
// libcurl's form, "" for a direct connection: the environment's when it
// names one for the scheme, else the desktop's.
std::string choose_proxy(const ProxyEnvironment& environment, const DesktopProxy& desktop, std::string_view scheme,
                         const std::string& url);

}  // namespace tovrello::net
