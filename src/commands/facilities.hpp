#pragma once

#include "core/arguments.hpp"
#include "core/host.hpp"

#include <string_view>

namespace tovrello {

void get_app_version(Host& host, ArgumentReader& args, Reply reply);

// Only http, https, mailto and tel addresses are handed to the opener.
bool opener_accepts(std::string_view url);

void open_in_browser(Host& host, ArgumentReader& args, Reply reply);

// Ends the program; the call never settles.
void exit_app(Host& host, ArgumentReader& args, Reply reply);

}  // namespace tovrello
