/*
 * Builds the backend, the record table on the opened store and the host, runs the host, and exits
 * with its status.
 */
#include "assets/assets.hpp"
#include "commands/command_table.hpp"
#include "commands/email_domains.hpp"
#include "core/host.hpp"
#include "core/record_table.hpp"
#include "platform/webkitgtk/webkit_backend.hpp"

int main() {
  tovrello::WebKitGtkBackend backend;
  tovrello::RecordTable records(tovrello::store::open_store(backend.data_folder()));
  tovrello::Host host(backend, tovrello::command_table(), records);
  const int status = host.run(tovrello::built_in_assets());
  // Comes before the return, while the host, the records and the backend still exist.
  tovrello::stop_email_domain_checks();
  return status;
}
