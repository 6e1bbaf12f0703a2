/*
 * Environment variables decide first; the desktop is asked only when the http, https and all
 * entries are empty, so no_proxy alone does not prevent asking.
 */
#include "net/proxy.hpp"

#include <cstdlib>

namespace tovrello::net {
namespace {

std::string variable(const char* lower, const char* upper) {
  // An empty value counts as unset, so an empty http_proxy still lets HTTP_PROXY apply.
  if (const char* value = std::getenv(lower); value && *value) return value;
  if (const char* value = std::getenv(upper); value && *value) return value;
  return {};
}

}  // namespace

ProxyEnvironment ProxyEnvironment::read() {
  return {variable("http_proxy", "HTTP_PROXY"), variable("https_proxy", "HTTPS_PROXY"),
          variable("all_proxy", "ALL_PROXY"), variable("no_proxy", "NO_PROXY")};
}

std::string choose_proxy(const ProxyEnvironment& environment, const DesktopProxy& desktop, std::string_view scheme,
                         const std::string& url) {
  const std::string& for_scheme = scheme == "https" ? environment.https : environment.http;
  if (!for_scheme.empty()) return for_scheme;
  if (!environment.all.empty()) return environment.all;
  // With only https_proxy set, an http address goes direct without asking the desktop.
  if (!environment.http.empty() || !environment.https.empty()) return {};  // set, but for the other scheme
  return desktop(url);
}

}  // namespace tovrello::net
