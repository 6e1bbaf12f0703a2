#include "core/event.hpp"

namespace tovrello {

std::string encode_event(std::string_view event, const nlohmann::json& payload, std::optional<std::int64_t> seq) {
  auto pair = nlohmann::json::array({event, payload});
  if (seq) pair.push_back(*seq);
  return pair.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encode_event_list(const std::vector<std::string>& encoded_events) {
  std::string list = "[";
  for (const auto& event : encoded_events) {
    if (list.size() > 1) list += ',';
    list += event;
  }
  list += ']';
  return list;
}

}  // namespace tovrello
