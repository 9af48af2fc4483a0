#pragma once

namespace core::engine {

// The one process-wide animation time that every animated scene reads.

// Seconds modulo one hour, so that shaders see a time that wraps every 3600 s and keeps its
// f32 precision.
float animation_time();

// Adds dt * time scale when dt is a positive finite number. Safe to call from several threads:
// concurrent advances are never lost.
void advance_animation_clock(float dt);

// The unwrapped clock in seconds.
double animation_clock_seconds();

}  // namespace core::engine
