#pragma once

#include "background/background_args.h"

namespace drelvane::background {

// Runs the desktop host's command (the supervisor, one host, stop or list) after recording
// the executable's path. Returns the process's exit code.
int run_background(const BackgroundCommand& command);

}  // namespace drelvane::background
