#include "commands/relay.hpp"

#include "commands/diagnostics.hpp"

namespace tovrello {

void call_main_window_js(Shell& shell, std::string payload, Reply reply) {
  write_line(stderr, "call_main_window_js: ", payload);
  shell.dispatch([&shell, payload = std::move(payload), reply] {
    auto error = shell.emit("main", "call-event", payload);
    reply(error ? Outcome::failure(*error) : Outcome::success());
  });
}

}  // namespace tovrello
