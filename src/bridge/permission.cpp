/*
 * Full rights need label, origin and top frame together; call_main_window_js is granted without
 * that test.
 */
#include "bridge/permission.hpp"

namespace tovrello {

bool has_main_rights(const Sender& sender) {
  return sender.label == "main" && sender.app_origin && sender.top_frame;
}

bool may_call(const Sender& sender, std::string_view command) {
  return command == "call_main_window_js" || has_main_rights(sender);
}

}  // namespace tovrello
