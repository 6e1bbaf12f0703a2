#include "commands/relay.hpp"

#include "app/identity.hpp"
#include "core/diagnostics.hpp"

namespace tovrello {

void call_main_window_js(Host& host, ArgumentReader& args, Reply reply) {
  auto payload = args.text("payload");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  host.run_task([&host, payload = std::move(payload), reply] {
    write_line(stderr, "call_main_window_js: ", payload);
    host.emit(identity::main_label, "call-event", payload);
    reply(Outcome::success());
  });
}

}  // namespace tovrello
