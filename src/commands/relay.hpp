#pragma once

#include "core/arguments.hpp"
#include "core/host.hpp"

namespace tovrello {

// Writes the payload to standard error, journals it and emits it unchanged
// as "call-event" to the main window, from a worker thread; resolves once
// the journal has it on disk.
void call_main_window_js(Host& host, ArgumentReader& args, Reply reply);

}  // namespace tovrello
