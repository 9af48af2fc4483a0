#pragma once

#include "background/background_args.h"

namespace drelvane::background {

// Runs the desktop host's command: the supervisor, one host child, stop or list.
void run_background(const BackgroundCommand& command);

}  // namespace drelvane::background
