#pragma once

#include <string>

namespace tovrello::net {

// The desktop's proxy for `url` in libcurl's form ("" for a direct
// connection), from GIO's proxy resolver: GNOME or KDE settings, or a PAC
// script, whatever the desktop configures. Answers are kept per origin for
// ten seconds. May block briefly; safe from any thread.
std::string system_proxy_for(const std::string& url);

}  // namespace tovrello::net
