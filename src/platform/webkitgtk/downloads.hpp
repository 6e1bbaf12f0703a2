#pragma once

#include "core/backend.hpp"

#include <filesystem>
#include <webkit/webkit.h>

namespace tovrello {

// The user's download folder: XDG's, else the home folder.
std::filesystem::path user_download_folder();

// The handler of a session's "download-started", with the core's
// BackendEvents as data: saves the download into the user's download folder
// (XDG, else home) under its suggested name, numbered when the name is taken,
// and tells the core how it ended.
void save_download(WebKitNetworkSession* session, WebKitDownload* download, gpointer events);

}  // namespace tovrello
