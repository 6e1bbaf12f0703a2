#pragma once

#include "net/text_decoding.hpp"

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

// The most one call can hold at once: its body and the text decoded from
// it (up to three bytes of UTF-8 per byte, see max_text_bytes), with the
// decoder's step announced ahead.
inline constexpr std::size_t max_call_bytes = max_body_bytes + max_text_bytes(max_body_bytes) + decode_step;

// Bodies and texts of all calls together. Two of the largest calls fit side
// by side, so one huge page never makes the rest wait, and ordinary pages
// (well under a megabyte each) pass by the hundreds; 512 MiB beside the web
// processes' few hundred stays comfortable on a 4 GB desktop. Calls beyond
// it wait for room while receiving or decoding.
inline constexpr std::size_t memory_budget = 2 * max_call_bytes;

// Sent when the caller gives no user agent.
inline constexpr char builtin_user_agent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/137.0.0.0 Safari/537.36 Edg/137.0.0.0";

}  // namespace tovrello::net
