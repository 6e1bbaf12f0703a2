/*
 * Binds each command name a page can send to its access level and the function that runs it. The
 * table is built at compile time and handed out as a view, so callers share one copy.
 */
#include "commands/command_table.hpp"

#include "commands/collection_window.hpp"
#include "commands/email_domains.hpp"
#include "commands/export.hpp"
#include "commands/facilities.hpp"
#include "commands/http_get.hpp"
#include "commands/relay.hpp"
#include "commands/table.hpp"

#include <array>

namespace tovrello {

std::span<const Command> command_table() {
  using enum Command::Access;
  // Static storage keeps the returned span valid after the call. The size is written out, so
  // adding an entry means raising it too; surplus entries do not compile.
  static constexpr std::array<Command, 14> table{{
      {"http_get", main_page, http_get_command},
      {"create_window_with_js", main_page, create_window_with_js},
      {"call_main_window_js", every_page, call_main_window_js},
      {"get_app_version", main_page, get_app_version},
      {"open_in_browser", main_page, open_in_browser},
      {"exit_app", main_page, exit_app},
      {"table_restore", main_page, table_restore},
      {"table_append", main_page, table_append},
      {"table_seen", main_page, table_seen},
      {"table_rows", main_page, table_rows},
      {"table_clear", main_page, table_clear},
      {"relays_handled", main_page, relays_handled},
      {"check_email_domains", main_page, check_email_domains},
      {"export_table", main_page, export_table},
  }};
  return table;
}

}  // namespace tovrello
