#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovrello {

// One command call or listen request of a page.
struct Call {
  enum class Kind { invoke, listen };
  Kind kind = Kind::invoke;
  std::string name;  // the command or the event
  nlohmann::json args = nlohmann::json::object();
};

// A call under the number the page gave it, or the text saying what is wrong
// with it (which answers that call alone).
struct NumberedCall {
  std::int64_t id = 0;
  std::variant<Call, std::string> call;
};

// One message of the page-side bridge: the calls a document made in one turn
// of its event loop, sent as JSON text:
//   {"token": "...", "document": "...",
//    "calls": [{"id": 1, "invoke": "<command>", "args": {...}}, {"id": 2, "listen": "<event>"}]}
// The token is the one the bridge was injected with; frames never see it.
// The document is the bridge's own random name for the document it runs in,
// under which the host keeps that document's results.
struct Message {
  std::string token;
  std::string document;
  std::vector<NumberedCall> calls;
};

// The message, or a text saying what is wrong with it as a whole.
std::variant<Message, std::string> decode_message(std::string_view text);

}  // namespace tovrello
