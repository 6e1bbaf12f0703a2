/*
 * Dumps a JSON value on one line, leaving non-ASCII text unescaped.
 */
#include "bridge/event.hpp"

namespace tovrello {

std::string encode_event_payload(const nlohmann::json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tovrello
