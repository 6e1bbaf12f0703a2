#pragma once

#include <string>
#include <string_view>

namespace tovrello {

// The script put into every top-level document before its own scripts:
// __HOST_IPC__ with invoke and listen, and the link-click interception.
// `post` is the backend's expression for the function that posts one text on
// the message channel; `token` is the window's random bridge token (hex
// digits only).
std::string page_bridge_script(std::string_view post, std::string_view token);

// The function that hands events to the page, in order: its one parameter is
// the JSON text of a list of [name, payload] pairs.
inline constexpr std::string_view deliver_events_parameter = "events";
inline constexpr std::string_view deliver_events_body = "window.__HOST_IPC__?.deliver(events);";

}  // namespace tovrello
