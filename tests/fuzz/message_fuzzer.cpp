// A page's message as the bridge reads it: any bytes decode to a message or
// a failure text, and a message's arguments read as the commands read them.
#include "checks.hpp"
#include "commands/command_table.hpp"
#include "core/arguments.hpp"
#include "core/message.hpp"
#include "core/rights.hpp"

#include <cstdint>

using tovrello::fuzz::check;
using tovrello::fuzz::valid_utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The decoder gives a variant: a text is the reason for refusing the whole message, anything
  // else is a Message with its own list of calls.
  auto decoded = tovrello::decode_message(text);
  if (auto* error = std::get_if<std::string>(&decoded)) {
    check(!error->empty(), "a refused message says why");
    return 0;
  }
  auto& message = std::get<tovrello::Message>(decoded);
  check(valid_utf8(message.token) && valid_utf8(message.document), "tokens and document names are UTF-8");
  // Both flags follow from the token's length, so the input steers them: an empty token gives
  // false and true, one byte true and false, two bytes true and true.
  tovrello::Sender sender{message.token, !message.token.empty(), message.token.size() % 2 == 0};
  for (const auto& command : tovrello::command_table())
    check(!tovrello::may_call(sender, command) || command.name == "call_main_window_js" ||
              tovrello::has_main_rights(sender),
          "only the relay is open to every page");

  // A bad call is refused alone with its own text, so the loop goes on to the message's other
  // calls.
  for (auto& numbered : message.calls) {
    if (auto* error = std::get_if<std::string>(&numbered.call)) {
      check(!error->empty(), "a refused call says why");
      continue;
    }
    auto& call = std::get<tovrello::Call>(numbered.call);
    check(valid_utf8(call.name), "names are UTF-8");
    check(call.args.is_object(), "arguments are an object");

    // Every key the commands read, in every way they read it.
    tovrello::ArgumentReader args(call.name, call.args);
    for (auto key : {"url", "userAgent", "title", "script", "payload"}) {
      auto value = args.text(key);
      if (!args.error()) check(call.args.at(key) == value, "a text argument is read unchanged");
      auto optional = args.optional_text(key);
      if (optional) check(call.args.at(key) == *optional, "an optional text is read unchanged");
    }
    bool fetchhook = args.boolean("fetchhook");
    int code = args.integer("code");
    // Reached without an error only if all five texts above, the boolean and the integer were
    // present with the right types.
    if (!args.error()) {
      check(call.args.at("fetchhook") == fetchhook, "a boolean is read unchanged");
      check(call.args.at("code") == code, "an integer is read unchanged");
    }
  }
  return 0;
}
