#include "assets/assets.hpp"
#include "commands/command_table.hpp"
#include "core/host.hpp"
#include "platform/webkitgtk/webkit_backend.hpp"

int main() {
  tovrello::WebKitGtkBackend backend;
  tovrello::Host host(backend, tovrello::command_table());
  return host.run(tovrello::built_in_assets());
}
