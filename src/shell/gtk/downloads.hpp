#pragma once

#include "shell/gtk/gtk_shell.hpp"

namespace tovrello {

// Saves every download that a page starts into the user's download folder
// (XDG, else home) under its suggested name, numbered when the name is taken,
// and tells the main window's page how it ended with the event
// "download-done": {"ok":true,"file":<path>} or
// {"ok":false,"file":<suggested name>,"error":<text>}.
void save_downloads(WebKitNetworkSession* session, GtkShell& shell);

}  // namespace tovrello
