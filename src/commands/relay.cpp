#include "commands/relay.hpp"

#include "app/identity.hpp"
#include "core/diagnostics.hpp"

#include <utility>

namespace tovrello {

// Runs on the GUI thread, where messages arrive one after another, so that
// relays keep their order in the log, the store and the main page. Nothing
// here waits for the disk: the store writes on its own thread.
void call_main_window_js(Host& host, ArgumentReader& args, Reply reply) {
  auto payload = args.text("payload");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  write_line(stderr, "call_main_window_js: ", payload);
  // Delivery never waits for the disk; only this call's answer does, so a
  // relay that resolved is in the store whatever crashes after.
  auto seq = host.records().append_relay(payload, [reply](std::optional<std::string> error) {
    reply(error ? Outcome::failure("delivered, but not saved in the records store: " + *error) : Outcome::success());
  });
  host.emit(identity::main_label, "call-event", std::move(payload), seq);
}

}  // namespace tovrello
