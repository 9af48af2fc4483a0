#pragma once

#include <cstdint>

// Process-wide setting values that the application writes from its settings and every engine
// thread reads. Each is one lock-free atomic with no ordering against the others: a reader may
// see a new divider together with an old automatic factor.
namespace core::engine {

void set_touch_animation(bool enabled);
bool touch_animation_enabled();

void set_unlock_animation(bool enabled);
bool unlock_animation_enabled();

// A value that is not finite is stored as 1, a negative one as 0; reads apply the same mapping.
void set_time_scale(float scale);
float time_scale();

// Animations move only while the time scale is above this; at or below it they hold still.
inline constexpr float kMotionThreshold = 1e-4f;
bool motion_allowed();

void set_scene_scaling(bool enabled);
bool scene_scaling_enabled();

// 1 / render scale; kept in [1, 4], a value that is not finite counts as 1.
void set_resolution_divider(float divider);
float resolution_divider();

// Factor the frame-rate governor puts on top of the divider; stored in [1, 2], read as at
// least 1, a value that is not finite counts as 1.
void set_auto_divider(float factor);
float auto_divider();

void set_resolution_auto(bool enabled);
bool resolution_auto_enabled();

// 1 while scene scaling is off, else min(4, divider * automatic factor).
float effective_resolution_divider();

// Divider that brings a monitor of this size near the pixel count of 1920 x 1080, in quarter
// steps within [1, 2].
float auto_resolution_divider(std::uint32_t width, std::uint32_t height);

}  // namespace core::engine
