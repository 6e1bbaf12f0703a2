/*
 * Wraps nlohmann::json so that malformed text and invalid UTF-8 don't throw.
 */
#include "json/json.hpp"

namespace tovrello::json {

std::optional<nlohmann::json> read(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  // The text "null" is valid and returns a JSON null, not nullopt.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool is_json(std::string_view text) { return nlohmann::json::accept(text); }

std::string write(const nlohmann::json& value) {
  // Invalid UTF-8 bytes become U+FFFD; the default strict handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append(std::string& out, const nlohmann::json& value) { out += write(value); }

}  // namespace tovrello::json
