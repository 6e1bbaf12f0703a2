#pragma once

#include "core/arguments.hpp"
#include "core/host.hpp"

namespace tovrello {

// Writes the payload to standard error, stores it until the main page has
// handled it, and emits it unchanged as "call-event" to the main window;
// resolves once the store has it on disk.
void call_main_window_js(Host& host, ArgumentReader& args, Reply reply);

}  // namespace tovrello
