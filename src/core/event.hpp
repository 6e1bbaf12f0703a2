#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrello {

// One event as the JSON text of a [name, payload] pair, the form in which the
// page-side bridge receives a list of events; a relayed record's event has
// its number in the record journal as a third member, [name, payload, seq].
// Text that is not valid UTF-8 is repaired with U+FFFD rather than refused.
std::string encode_event(std::string_view event, const nlohmann::json& payload,
                         std::optional<std::int64_t> seq = std::nullopt);

// The JSON text of a list of encoded events.
std::string encode_event_list(const std::vector<std::string>& encoded_events);

}  // namespace tovrello
