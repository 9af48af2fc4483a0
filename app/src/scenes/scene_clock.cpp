/*
 * Steps an animation clock forward and integrates a scene time whose rate decays exponentially
 * with u.event.z.
 */
#include "scenes/scene_clock.h"

#include <algorithm>
#include <cmath>

namespace drelvane {

float clock_delta(float& last, float now) {
    const float dt = std::max(now - last, 0.0f);
    last = now;
    return dt;
}

float advance_scene_time(float scene_time, const InteractionUniforms& u, float dt) {
    // The rate is 1 at event.z = 0 and about 0.2 at 1.
    return std::fmod(scene_time + std::exp(-1.6f * u.event.z) * dt, 64.0f);
}

}  // namespace drelvane
