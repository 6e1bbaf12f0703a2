#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrello::net {

// The `charset` parameter of a Content-Type value parsed as a MIME type, or
// nothing when the value holds other than visible ASCII and tabs, does not
// parse, or has no charset.
std::optional<std::string> charset_of_content_type(std::string_view value);

}  // namespace tovrello::net
