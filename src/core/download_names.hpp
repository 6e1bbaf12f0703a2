#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tovrello {

// The page's suggested name reduced to a plain, visible file name: no
// folders, no control characters, no leading dots, at most 255 bytes (cut
// before the extension), "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// "name.ext" numbered n, as browsers do it: "name (n).ext", cut before the
// extension to stay within 255 bytes.
std::string numbered_name(std::string_view name, int n);

// `name` itself when it is free, else the first free numbered name.
std::string free_download_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

}  // namespace tovrello
