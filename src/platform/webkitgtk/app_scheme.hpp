#pragma once

#include "assets/assets.hpp"

#include <webkit/webkit.h>

namespace tovrello {

// Serves the built-in page tree under the program's own scheme, registered
// secure and CORS-enabled so that module scripts load. Every request is
// finished: with the file, or with 404 for a path not in the table.
void register_app_scheme(WebKitWebContext* context, AssetTable assets);

}  // namespace tovrello
