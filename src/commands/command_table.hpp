#pragma once

#include "core/command.hpp"

#include <span>

namespace tovrello {

// The page commands, as main hands them to the host. The relay is the only
// one open to every page.
std::span<const Command> command_table();

}  // namespace tovrello
