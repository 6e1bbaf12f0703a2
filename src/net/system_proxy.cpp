#include "net/system_proxy.hpp"

#include <gio/gio.h>

#include <chrono>
#include <map>
#include <mutex>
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
  if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a") return std::string(uri);
  if (scheme == "socks" || scheme == "socks5") return "socks5h" + std::string(rest);
  return {};
}

std::string ask_gio(const std::string& url) {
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

// scheme://host:port of an absolute address.
std::string origin_of(const std::string& url) {
  std::size_t host = url.find("://");
  if (host == std::string::npos) return url;
  std::size_t end = url.find_first_of("/?#", host + 3);
  return url.substr(0, end);
}

}  // namespace

std::string system_proxy_for(const std::string& url) {
  // Asking the desktop costs up to milliseconds (settings, libproxy), and
  // its answer depends on the origin in practice; keep it for a short while
  // so that a burst of calls to one site asks once.
  static constexpr auto keep_for = std::chrono::seconds(10);
  static std::mutex mutex;
  static std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> answers;

  std::string origin = origin_of(url);
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex);
    auto found = answers.find(origin);
    if (found != answers.end() && now - found->second.second < keep_for) return found->second.first;
  }
  std::string proxy = ask_gio(url);
  std::lock_guard lock(mutex);
  if (answers.size() > 1000) answers.clear();
  answers[origin] = {proxy, now};
  return proxy;
}

}  // namespace tovrello::net
