#pragma once

#include <chrono>
#include <cstddef>

// Every fixed bound of an http_get call, in one place.
namespace tovrello::net {

using namespace std::chrono_literals;

// Redirects followed in a row; one more fails the call.
inline constexpr int max_redirects = 9;

// Time to set up one connection (name resolution, TCP, proxy, TLS).
inline constexpr auto connect_timeout = 30s;
// A transfer that moves no byte for this long is given up.
inline constexpr auto stall_timeout = 60s;
// The whole call, redirects included. A record waiting on mining must reach
// the table even when a server never finishes its answer.
inline constexpr auto call_timeout = 120s;

// Bodies are held in memory twice (bytes, then text); larger ones fail.
inline constexpr std::size_t max_body_bytes = 64u << 20;

// Sent when the caller gives no user agent.
inline constexpr char builtin_user_agent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/137.0.0.0 Safari/537.36 Edg/137.0.0.0";

}  // namespace tovrello::net
