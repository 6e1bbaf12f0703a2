#pragma once

#include "assets/assets.hpp"

#include <string>
#include <webkit/webkit.h>

namespace tovrello {

// Serves the built-in page tree under the program's own scheme, registered
// secure and CORS-enabled so that module scripts load. Every request is
// finished: with the file, with 404 for a path not in the table, or with an
// error for a web view that was not granted the program's pages.
void register_app_scheme(WebKitWebContext* context, AssetTable assets);

// Lets `view` (the main window's) read the program's pages; no other web
// view gets anything from them.
void grant_app_pages(WebKitWebView* view);

// Loads `uri`, a page of the program's own, into a view granted the
// program's pages, with its document in one piece; false (and nothing done)
// for any other view, address or file. Through the scheme WebKit reads a
// document in small pieces, one per turn of the GUI thread's loop, and at
// start-up each turn can wait behind a whole frame of painting, which holds
// the page back.
bool load_app_document(WebKitWebView* view, AssetTable assets, const std::string& uri);

// Whether `uri` is an address of the program's own scheme.
bool is_app_address(const char* uri);

}  // namespace tovrello
