#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tovrello {

// The page's suggested name reduced to a plain file name: no folders, never
// "." or "..", "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// "name.ext" numbered n, as browsers do it: "name (n).ext".
std::string numbered_name(std::string_view name, int n);

// `name` itself when it is free, else the first free numbered name.
std::string free_download_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

}  // namespace tovrello
