#pragma once

#include "core/outcome.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrello {

// What the host sends to pages, as JSON text. Text that is not valid UTF-8 is
// repaired with U+FFFD rather than refused.

// One event as a [name, payload] pair, the form in which the page-side bridge
// receives a list of events; a relayed record's event has its number in the
// records store as a third member, [name, payload, seq].
std::string encode_event(std::string_view event, const nlohmann::json& payload,
                         std::optional<std::int64_t> seq = std::nullopt);

// The result of call `id` as [id, true, value], or its failure as
// [id, false, text].
std::string encode_result(std::int64_t id, const Outcome& outcome);

// A list of encoded events or results.
std::string json_list(const std::vector<std::string>& encoded);

}  // namespace tovrello
