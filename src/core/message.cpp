#include "core/message.hpp"

namespace tovrello {

std::variant<Message, std::string> decode_message(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return std::string("malformed message: not JSON text");
  if (!json.is_object()) return std::string("malformed message: expected a JSON object");

  Message message;
  if (auto token = json.find("token"); token != json.end() && token->is_string()) message.token = *token;

  auto invoke = json.find("invoke");
  auto listen = json.find("listen");
  bool is_invoke = invoke != json.end() && invoke->is_string();
  bool is_listen = listen != json.end() && listen->is_string();
  if (is_invoke == is_listen)
    return std::string("malformed message: expected a command name under \"invoke\" or an event name under \"listen\"");

  if (is_listen) {
    message.kind = Message::Kind::listen;
    message.name = *listen;
    return message;
  }
  message.name = *invoke;
  if (auto args = json.find("args"); args != json.end() && !args->is_null()) {
    if (!args->is_object()) return "the arguments of " + message.name + " must be an object";
    message.args = std::move(*args);
  }
  return message;
}

}  // namespace tovrello
