#pragma once

#include "engine/engine.h"
#include "platform/stop_signal.h"

namespace drelvane {

// From now on a request to end the process shuts `engine` down as closing its window does;
// one that came before does so at once.
void shut_down_on_stop(core::platform::StopSignalWatch& stops, const core::engine::Engine& engine);

}  // namespace drelvane
