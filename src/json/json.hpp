#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// JSON text in and out of the host, as nlohmann::json values. Reading never
// throws, and writing never fails: text from outside may be any bytes.
namespace tovrello::json {

// The value of `text`, or nothing if it is not JSON text.
std::optional<nlohmann::json> read(std::string_view text);

// Whether `text` is JSON text.
bool is_json(std::string_view text);

// Compact JSON text; text that is not valid UTF-8 is repaired with U+FFFD.
std::string write(const nlohmann::json& value);

// The same, appended to `out`.
void append(std::string& out, const nlohmann::json& value);

}  // namespace tovrello::json
