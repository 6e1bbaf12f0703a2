/*
 * Turns one text message from a page into a listener number or a started command, with outcomes
 * going back through the reply. handle decodes the text, works out who sent it and checks
 * permission, and only then lets the command read its arguments. http_get and the two window
 * commands post their work to the pool, while the other commands run in the calling thread.
 */
#include "bridge/dispatch.hpp"

#include "bridge/arguments.hpp"
#include "bridge/message.hpp"
#include "commands/collection_window.hpp"
#include "commands/facilities.hpp"
#include "commands/http_get.hpp"
#include "commands/relay.hpp"

#include <array>

namespace tovrello {

const Bridge::Command* Bridge::find_command(std::string_view name) {
  // Static storage keeps the returned pointer valid after the call; it would dangle if the table
  // were an ordinary local.
  static constexpr std::array<Command, 6> table{{
      {"http_get", &Bridge::http_get},
      {"create_window_with_js", &Bridge::create_window_with_js},
      {"call_main_window_js", &Bridge::call_main_window_js},
      {"get_app_version", &Bridge::get_app_version},
      {"open_in_browser", &Bridge::open_in_browser},
      {"exit_app", &Bridge::exit_app},
  }};
  for (const auto& command : table)
    if (command.name == name) return &command;
  return nullptr;
}

void Bridge::handle(std::string_view label, bool app_origin, std::string_view expected_token, std::string_view text,
                    Reply reply) {
  auto decoded = decode_message(text);
  if (auto* error = std::get_if<std::string>(&decoded)) return reply(Outcome::failure(*error));
  auto& message = std::get<Message>(decoded);
  // Without the empty check, an empty token in the message would equal an empty expected one and
  // pass as the top frame.
  Sender sender{label, app_origin, !expected_token.empty() && message.token == expected_token};

  if (message.kind == Message::Kind::listen) {
    if (!has_main_rights(sender)) return reply(Outcome::failure("listen is not allowed in this page"));
    // The atomic post-increment hands out 1, 2, 3 and so on, so listeners of one Bridge get
    // different numbers.
    return reply(Outcome::success(next_listener_id_++));
  }

  const auto* command = find_command(message.name);
  if (!command) return reply(Outcome::failure("unknown command: " + message.name));
  if (!may_call(sender, message.name))
    return reply(Outcome::failure(message.name + " is not allowed in this page"));

  ArgumentReader args(message.name, message.args);
  (this->*command->run)(args, std::move(reply));
}

void Bridge::http_get(ArgumentReader& args, Reply reply) {
  auto url = args.text("url");
  auto user_agent = args.optional_text("userAgent");
  // The reads return plain values and leave any problem in args.error(), so it must be asked
  // before a value is used.
  if (args.error()) return reply(Outcome::failure(*args.error()));
  // The strings move into the task because args belongs to handle's stack frame, which may be gone
  // when the task runs.
  pool_.post([url = std::move(url), user_agent = std::move(user_agent), reply] {
    tovrello::http_get(url, user_agent, [reply](Outcome outcome) { reply(std::move(outcome)); });
  });
}

void Bridge::create_window_with_js(ArgumentReader& args, Reply reply) {
  CollectionWindowRequest request;
  request.title = args.text("title");
  request.url = args.text("url");
  request.script = args.text("script");
  request.fetchhook = args.boolean("fetchhook");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  // The task keeps this, so the Bridge must outlive it. mutable lets the captured request be moved
  // out; a const capture would be copied.
  pool_.post([this, request = std::move(request), reply]() mutable {
    tovrello::create_window_with_js(shell_, std::move(request), reply);
  });
}

void Bridge::call_main_window_js(ArgumentReader& args, Reply reply) {
  auto payload = args.text("payload");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  pool_.post([this, payload = std::move(payload), reply]() mutable {
    tovrello::call_main_window_js(shell_, std::move(payload), reply);
  });
}

void Bridge::get_app_version(ArgumentReader&, Reply reply) { reply(tovrello::get_app_version()); }

void Bridge::open_in_browser(ArgumentReader& args, Reply reply) {
  auto url = args.text("url");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  tovrello::open_in_browser(shell_, url, std::move(reply));
}

void Bridge::exit_app(ArgumentReader& args, Reply reply) {
  auto code = args.integer("code");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  tovrello::exit_app(shell_, code);
}

}  // namespace tovrello
