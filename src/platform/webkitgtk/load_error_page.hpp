#pragma once

#include <string>
#include <string_view>
#include <webkit/webkit.h>

namespace tovrello {

// Whether a failed load deserves the error page: not when the load was
// cancelled (a new navigation, a refused one) or became a download.
bool shows_load_error_page(const GError* error);

// The page a collection window shows in place of a document that could not
// be loaded: in Chinese, naming `address` and suggesting a check of the
// connection, with a link that tries the address again. Runs no script.
std::string load_error_page(std::string_view address);

// The page a collection window shows when it is asked to open `address`, a
// page of the program's own, which only the main window shows: says so in
// Chinese, naming the address. Runs no script.
std::string app_address_page(std::string_view address);

}  // namespace tovrello
