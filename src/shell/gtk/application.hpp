#pragma once

#include "assets/assets.hpp"
#include "shell/gtk/gtk_shell.hpp"

#include <functional>

namespace tovrello {

// Runs the program: checks the built-in configuration, opens the main window
// on the built-in page and runs the event loop until the last window closes
// (0), exit_app ends it (its code), or start-up fails (101).
// `on_started` runs once the main window exists.
int run_application(AssetTable assets, std::function<void(GtkShell&)> on_started = {});

}  // namespace tovrello
