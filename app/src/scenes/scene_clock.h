#pragma once

#include "scenes/interaction_uniforms.h"

namespace drelvane {

// Sets `last` to `now` and returns the step since the previous call, never negative: the
// animation clock wraps, and a clock that went back gives a step of 0.
float clock_delta(float& last, float now);

// A scene's own time, which only runs around an unlock: at full rate when the pulse starts,
// fading out over a second or two, and wrapping at 64 s.
float advance_scene_time(float scene_time, const InteractionUniforms& u, float dt);

}  // namespace drelvane
