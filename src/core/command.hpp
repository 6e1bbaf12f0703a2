#pragma once

#include "core/reply.hpp"

#include <string_view>

namespace tovrello {

class ArgumentReader;
class Host;

// One entry of the command table that the host dispatches by exact name. The
// handler runs on the GUI thread and only reads its arguments and starts its
// work; anything slow goes to the host's thread pool (Host::run_task).
struct Command {
  enum class Access { main_page, every_page };

  std::string_view name;
  Access access;
  void (*run)(Host& host, ArgumentReader& args, Reply reply);
};

}  // namespace tovrello
