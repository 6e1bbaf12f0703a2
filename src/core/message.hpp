#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace tovrello {

// One message of the page-side bridge, sent as JSON text:
//   {"token": "...", "invoke": "<command>", "args": {...}}
//   {"token": "...", "listen": "<event>"}
// The token is the one the bridge was injected with; frames never see it.
struct Message {
  enum class Kind { invoke, listen };
  Kind kind = Kind::invoke;
  std::string name;  // the command or the event
  nlohmann::json args = nlohmann::json::object();
  std::string token;
};

// The message, or a text saying what is wrong with it.
std::variant<Message, std::string> decode_message(std::string_view text);

}  // namespace tovrello
