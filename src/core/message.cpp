/*
 * Turns the text of one page message into a Message or a failure text. A fault in the envelope,
 * such as a missing document name or a call without a whole-number id, refuses the whole message.
 * A fault inside a numbered call is stored in that call's variant instead, so the calls beside it
 * are still decoded.
 */
#include "core/message.hpp"

#include "json/json.hpp"

namespace tovrello {

namespace {

std::variant<Call, std::string> decode_call(nlohmann::json& json) {
  auto invoke = json.find("invoke");
  auto listen = json.find("listen");
  bool is_invoke = invoke != json.end() && invoke->is_string();
  bool is_listen = listen != json.end() && listen->is_string();
  // Equal flags mean neither key or both, so {"invoke":"a","listen":"b"} is refused just like {}.
  if (is_invoke == is_listen)
    return std::string("malformed call: expected a command name under \"invoke\" or an event name under \"listen\"");

  Call call;
  if (is_listen) {
    call.kind = Call::Kind::listen;
    call.name = *listen;
    return call;
  }
  call.name = *invoke;
  // Absent or null args leave the empty object that Call starts with.
  if (auto args = json.find("args"); args != json.end() && !args->is_null()) {
    if (!args->is_object()) return "the arguments of " + call.name + " must be an object";
    call.args = std::move(*args);
  }
  return call;
}

}  // namespace

std::variant<Message, std::string> decode_message(std::string_view text) {
  auto read = json::read(text);
  if (!read) return std::string("malformed message: not JSON text");
  auto& json = *read;
  if (!json.is_object()) return std::string("malformed message: expected a JSON object");

  Message message;
  // A missing or non-string token leaves the field empty rather than failing; decoding compares it
  // with nothing.
  if (auto token = json.find("token"); token != json.end() && token->is_string()) message.token = *token;
  auto document = json.find("document");
  if (document == json.end() || !document->is_string())
    return std::string("malformed message: expected the document's name under \"document\"");
  message.document = *document;
  auto calls = json.find("calls");
  if (calls == json.end() || !calls->is_array())
    return std::string("malformed message: expected a list under \"calls\"");

  constexpr auto no_id = "malformed message: expected each call to be an object with a whole number under \"id\"";
  for (auto& call : *calls) {
    if (!call.is_object()) return std::string(no_id);
    auto id = call.find("id");
    // Without an id, a failure text could not be matched to its call.
    if (id == call.end() || !id->is_number_integer()) return std::string(no_id);
    message.calls.push_back({id->get<std::int64_t>(), decode_call(call)});
  }
  return message;
}

}  // namespace tovrello
