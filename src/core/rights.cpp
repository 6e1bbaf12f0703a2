#include "core/rights.hpp"

#include "app/identity.hpp"

namespace tovrello {

bool has_main_rights(const Sender& sender) {
  return sender.label == identity::main_label && sender.app_origin && sender.top_frame;
}

// A frame never calls: an advertising frame on a map site must not add rows.
bool may_call(const Sender& sender, const Command& command) {
  if (!sender.top_frame) return false;
  return command.access == Command::Access::every_page || has_main_rights(sender);
}

}  // namespace tovrello
