#pragma once

namespace core::base {

// Vertical shift of a rest-pose point at height y when a body segment is scaled by c: points
// below the segment move by the whole change, points above it stay. `variant` must be the one
// the body was built from.
float leg_height_shift(bool variant, float y, float c);
float shin_height_shift(bool variant, float y, float c);
float torso_height_shift(bool variant, float y, float c);

namespace human_anim {

// The reference knee (K) and ankle (N) heights of a variant's rest pose.
struct ReferenceLegHeights {
    float knee;
    float ankle;
};
ReferenceLegHeights reference_leg_heights(bool variant);

// The shin field without its (1 − c) factor.
float shin_shift_profile(bool variant, float y);

// Integral of smoothstep: 0 below lo, a bend over [lo, lo + w], then slope 1.
float soft_ramp(float x, float lo, float w);

}  // namespace human_anim

}  // namespace core::base
