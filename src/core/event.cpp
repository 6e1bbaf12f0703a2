#include "core/event.hpp"

#include "json/json.hpp"

namespace tovrello {

// Written in place: a relayed payload may be megabytes.
std::string encode_event(std::string_view event, const nlohmann::json& payload, std::optional<std::int64_t> seq) {
  std::string text = "[";
  json::append(text, event);
  text += ',';
  json::append(text, payload);
  if (seq) text.append(",").append(std::to_string(*seq));
  return text += ']';
}

// Appended in place: a result may be a stored text of many megabytes.
std::string encode_result(std::int64_t id, const Outcome& outcome) {
  std::string result = "[" + std::to_string(id);
  if (!outcome.ok) return result.append(",false,").append(json::write(outcome.error)).append("]");
  result.append(",true,");
  if (outcome.json_text) {
    result.reserve(result.size() + outcome.json_text->size() + 1);
    result.append(*outcome.json_text);
  } else {
    result.append(json::write(outcome.value));
  }
  return result.append("]");
}

std::string json_list(const std::vector<std::string>& encoded) {
  std::size_t size = 2;
  for (const auto& member : encoded) size += member.size() + 1;
  std::string list;
  list.reserve(size);
  list += '[';
  for (const auto& member : encoded) {
    if (list.size() > 1) list += ',';
    list += member;
  }
  list += ']';
  return list;
}

}  // namespace tovrello
