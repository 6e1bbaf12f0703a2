#include "commands/command_table.hpp"

#include "commands/collection_window.hpp"
#include "commands/export.hpp"
#include "commands/facilities.hpp"
#include "commands/http_get.hpp"
#include "commands/journal.hpp"
#include "commands/relay.hpp"

#include <array>

namespace tovrello {

std::span<const Command> command_table() {
  using enum Command::Access;
  static constexpr std::array<Command, 9> table{{
      {"http_get", main_page, http_get_command},
      {"create_window_with_js", main_page, create_window_with_js},
      {"call_main_window_js", every_page, call_main_window_js},
      {"get_app_version", main_page, get_app_version},
      {"open_in_browser", main_page, open_in_browser},
      {"exit_app", main_page, exit_app},
      {"journal_report", main_page, journal_report},
      {"journal_restore", main_page, journal_restore},
      {"export_table", main_page, export_table},
  }};
  return table;
}

}  // namespace tovrello
