#include "core/rights.hpp"

#include "app/identity.hpp"

namespace tovrello {

bool has_main_rights(const Sender& sender) {
  return sender.label == identity::main_label && sender.app_origin && sender.top_frame;
}

bool may_call(const Sender& sender, const Command& command) {
  return command.access == Command::Access::every_page || has_main_rights(sender);
}

}  // namespace tovrello
