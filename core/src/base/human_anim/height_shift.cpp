/*
 * Computes how far a rest-pose point moves vertically when a leg, shin or torso is rescaled. Each
 * field starts from a constant shift, subtracts one soft ramp and adds a second, which gives a
 * full shift below, a smooth change across the segment and zero above. The result is multiplied by
 * 1 - c, so c = 1 moves nothing.
 */
#include "base/human_anim/height_shift.h"

#include <algorithm>
#include <cmath>

#include "base/human_anim/anim_math.h"

namespace core::base {

namespace human_anim {

float soft_ramp(float x, float lo, float w) {
    if (std::isnan(x)) {
        return x;
    }
    const float t = clamp01((x - lo) / w);
    const float t3 = t * t * t;
    return std::max(x - (lo + w), 0.0f) + w * (t3 - t3 * t * 0.5f);
}

ReferenceLegHeights reference_leg_heights(bool variant) {
    return variant ? ReferenceLegHeights{-0.385899f, -0.777104f}
                   : ReferenceLegHeights{-0.40444f, -0.807728f};
}

float shin_shift_profile(bool variant, float y) {
    const auto [k, n] = reference_leg_heights(variant);
    return (k - n - 0.08f) - soft_ramp(y, n + 0.005f, 0.055f) + soft_ramp(y, k - 0.075f, 0.055f);
}

}  // namespace human_anim

namespace {

// `a` must equal (lo2 + w2/2) - (lo1 + w1/2), or points above the segment would drift. Torso
// variant 0: 0.385 - 0.123 = 0.262.
struct ShiftField {
    float a;
    float lo1, w1;
    float lo2, w2;
};

float apply(const ShiftField& f, float y, float c) {
    using human_anim::soft_ramp;
    return (f.a - soft_ramp(y, f.lo1, f.w1) + soft_ramp(y, f.lo2, f.w2)) * (1.0f - c);
}

}  // namespace

float leg_height_shift(bool variant, float y, float c) {
    constexpr ShiftField kVariant0{0.560228f, -0.802728f, 0.055f, -0.25f, 0.07f};
    constexpr ShiftField kVariant1{0.539604f, -0.772104f, 0.055f, -0.24f, 0.07f};
    return apply(variant ? kVariant1 : kVariant0, y, c);
}

float shin_height_shift(bool variant, float y, float c) {
    return human_anim::shin_shift_profile(variant, y) * (1.0f - c);
}

float torso_height_shift(bool variant, float y, float c) {
    constexpr ShiftField kVariant0{0.262f, 0.093f, 0.06f, 0.34f, 0.09f};
    constexpr ShiftField kVariant1{0.272f, 0.098f, 0.06f, 0.36f, 0.08f};
    return apply(variant ? kVariant1 : kVariant0, y, c);
}

}  // namespace core::base
