#pragma once

#include "core/command.hpp"

#include <string_view>

namespace tovrello {

// Who sent a message: the window's label, whether the window's current
// top-level document is on the program's own origin, and whether the message
// came from that top-level document rather than a frame inside it.
struct Sender {
  std::string_view label;
  bool app_origin = false;
  bool top_frame = false;
};

// The main window's built-in page, in its top frame; no other page gets its rights.
bool has_main_rights(const Sender& sender);

// Only top frames call commands. Commands open to every page may be called by
// any of them; every other command, and listening for events, needs the main
// page's rights.
bool may_call(const Sender& sender, const Command& command);

}  // namespace tovrello
