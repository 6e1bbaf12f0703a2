#pragma once

#include <string>
#include <string_view>

namespace tovrello {

// The name of the page-to-host message channel.
inline constexpr std::string_view message_channel = "tovrello";

// The script put into every top-level document before its own scripts:
// __HOST_IPC__ with invoke and listen, and the link-click interception.
// `token` is the window's random bridge token (hex digits only).
std::string page_bridge_script(std::string_view token);

// The body of the function that hands events to the page, in order; its
// argument `events` is the JSON text of a list of [name, payload] pairs.
extern const std::string_view deliver_events_body;

}  // namespace tovrello
