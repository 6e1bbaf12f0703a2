#pragma once

#include "bridge/shell.hpp"

#include <string>
#include <string_view>

namespace tovrello {

Outcome get_app_version();

// Only http, https, mailto and tel addresses are handed to the opener.
bool opener_accepts(std::string_view url);

void open_in_browser(Shell& shell, const std::string& url, Reply reply);

void exit_app(Shell& shell, int code);

}  // namespace tovrello
