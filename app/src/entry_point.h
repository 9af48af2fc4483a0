#pragma once

#include <span>
#include <string>

namespace drelvane {

// Chooses the role from the command line (the program path first, all UTF-8): the desktop host
// for a first argument "--background", else the capture tool when there are arguments, else
// the picker. Returns the exit code once the role has returned.
int run_main(std::span<const std::string> args);

}  // namespace drelvane
