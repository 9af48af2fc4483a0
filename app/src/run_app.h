#pragma once

#include "engine/engine.h"

namespace drelvane {

// The application's run loop on an engine that is ready to run; returns when the engine shut
// down, and ends the process when it failed.
void run_app(core::engine::Engine engine);

}  // namespace drelvane
