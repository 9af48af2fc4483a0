/*
 * Mixes two poses channel by channel into a new one, leaving both inputs unchanged. Joint
 * rotations go through a spherical blend and the arrays and single values through a linear one,
 * all with the same clamped weight.
 */
#include "base/human_anim/pose_blend.h"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "base/human_anim/anim_math.h"

namespace core::base {

namespace {

glm::quat slerp_shortest(const glm::quat& a, glm::quat b, float w) {
    float dot = glm::dot(a, b);
    // A quaternion and its negative describe the same rotation, so flipping b picks the shorter
    // way round.
    if (dot < 0.0f) {
        b = -b;
        dot = -dot;
    }
    // For nearly equal rotations sin(theta) approaches zero and the division below breaks down.
    // Rounding can also push dot above 1, where acos gives NaN. A normalized straight blend is
    // accurate enough at this distance.
    if (dot > 0.9999999f) {
        return glm::normalize(a + (b - a) * w);
    }
    const float theta = std::acos(dot);
    const float sin_theta = std::sin(theta);
    // At w = 0.5 and theta = 90 degrees both factors are about 0.707, so the result keeps unit
    // length.
    return a * (std::sin((1.0f - w) * theta) / sin_theta) + b * (std::sin(w * theta) / sin_theta);
}

float lerp(float a, float b, float w) {
    return a + w * (b - a);
}

template <std::size_t N>
void lerp_into(std::array<float, N>& out, const std::array<float, N>& a,
               const std::array<float, N>& b, float w) {
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = lerp(a[i], b[i], w);
    }
}

}  // namespace

HumanPose blend_poses(const HumanPose& a, const HumanPose& b, float w) {
    w = human_anim::clamp01(w);
    HumanPose out;
    for (std::size_t i = 0; i < joint::count; ++i) {
        out.rotations[i] = slerp_shortest(a.rotations[i], b.rotations[i], w);
    }
    lerp_into(out.toes, a.toes, b.toes, w);
    lerp_into(out.fingers, a.fingers, b.fingers, w);
    lerp_into(out.finger_spread, a.finger_spread, b.finger_spread, w);
    lerp_into(out.smile, a.smile, b.smile, w);
    lerp_into(out.brow_raise, a.brow_raise, b.brow_raise, w);
    out.jaw_open = lerp(a.jaw_open, b.jaw_open, w);
    out.weight_shift = lerp(a.weight_shift, b.weight_shift, w);
    out.vertical_offset = lerp(a.vertical_offset, b.vertical_offset, w);
    out.pucker = lerp(a.pucker, b.pucker, w);
    out.brow_furrow = lerp(a.brow_furrow, b.brow_furrow, w);
    out.brow_sad = lerp(a.brow_sad, b.brow_sad, w);
    // Not blended: the result holds zeros here whatever the inputs contain.
    out.reserved = {0.0f, 0.0f};
    return out;
}

}  // namespace core::base
