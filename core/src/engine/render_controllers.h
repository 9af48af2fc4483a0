#pragma once

#include <optional>

#include "engine/load_governor.h"

namespace core::engine {

struct MessageHub;

// The pacing controllers' effects outside the render thread: the automatic divider factor and
// the main thread's viewport, which it rebuilds on RefreshViewport.

// After the governor started over, a factor it had raised no longer applies.
void drop_auto_divider_factor(const MessageHub& hub);

// Feeds one frame of `dt` seconds to the governor; a change is logged, and a new boost becomes
// the automatic divider factor.
void feed_load_governor(LoadGovernor& governor, float dt, bool boost_allowed,
                        std::optional<float> gpu_ms, const MessageHub& hub);

}  // namespace core::engine
