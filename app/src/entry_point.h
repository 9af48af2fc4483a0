#pragma once

#include <span>
#include <string>

#include "platform/stop_signal.h"

namespace drelvane {

// Chooses the role from the command line (the program path first, all UTF-8): the desktop host
// for a first argument "--background", else the capture tool when there are arguments, else
// the picker. `stops`, started before anything else, becomes the role's way to its shutdown.
// Returns the exit code once the role has returned.
int run_main(std::span<const std::string> args, core::platform::StopSignalWatch& stops);

}  // namespace drelvane
