#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// JSON text in and out of the host. Values are nlohmann::json; the text is
// read by simdjson and strings are written in runs, because nlohmann's
// reader and writer take each byte of a string on its own (about 20 ns a
// byte each way, 0.4 s for a relayed record of 10 MB). What these accept and
// write is exactly what nlohmann's parse and dump would.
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
