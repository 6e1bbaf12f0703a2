#pragma once

#include "bridge/shell.hpp"

#include <string>

namespace tovrello {

// Writes the payload to standard error and emits it unchanged as
// "call-event" to the window labelled "main". Runs on a worker thread.
void call_main_window_js(Shell& shell, std::string payload, Reply reply);

}  // namespace tovrello
