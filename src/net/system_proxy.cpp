#include "net/system_proxy.hpp"

#include <gio/gio.h>

#include <string_view>

namespace tovrello::net {
namespace {

// GIO names proxies as URIs; libcurl wants its own scheme names. SOCKS
// without a version is what GNOME's settings produce; version 5 with names
// resolved by the proxy is what GIO itself would try first.
std::string curl_proxy_from_gio(std::string_view uri) {
  std::size_t colon = uri.find("://");
  if (colon == std::string_view::npos) return {};
  std::string_view scheme = uri.substr(0, colon);
  std::string_view rest = uri.substr(colon);
  if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a")
    return std::string(uri);
  if (scheme == "socks" || scheme == "socks5") return "socks5h" + std::string(rest);
  return {};
}

}  // namespace

std::string system_proxy_for(const std::string& url) {
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
  if (!proxies) {
    // Without an answer from the desktop the request goes direct, as a
    // browser does when its proxy settings cannot be read.
    g_clear_error(&error);
    return {};
  }
  std::string chosen;
  for (gchar** p = proxies; *p; ++p) {
    if (std::string_view(*p) == "direct://") break;
    chosen = curl_proxy_from_gio(*p);
    if (!chosen.empty()) break;
  }
  g_strfreev(proxies);
  return chosen;
}

}  // namespace tovrello::net
