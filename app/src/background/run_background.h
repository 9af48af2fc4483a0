#pragma once

#include "background/background_args.h"
#include "platform/stop_signal.h"

namespace drelvane::background {

// Runs the desktop host's command (the supervisor, one host, stop or list) after recording
// the executable's path. The supervisor and a host take `stops` for their shutdown; stop and
// list hand it back. Returns the process's exit code.
int run_background(const BackgroundCommand& command, core::platform::StopSignalWatch& stops);

}  // namespace drelvane::background
