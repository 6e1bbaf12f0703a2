#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tovrello {

// An event's payload as the JSON text that the page-side bridge parses before
// calling its listeners. Text that is not valid UTF-8 is repaired with U+FFFD
// rather than refused.
std::string encode_event_payload(const nlohmann::json& payload);

}  // namespace tovrello
