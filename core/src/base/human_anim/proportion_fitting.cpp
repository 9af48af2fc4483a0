/*
 * Adjusts body proportions in place by working out where joints should end up and turning those
 * positions back into lengths and angles. The arm functions share one path, since spread_arms
 * computes two shifts and hands them to fit_arm. The leg function works from reference heights
 * instead, and the torso function changes a single drop.
 */
#include "base/human_anim/proportion_fitting.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "base/human_anim/arm_chain.h"
#include "base/human_anim/height_shift.h"

namespace core::base {

void fit_arm(HumanProportions& p, float elbow_shift, float wrist_shift) {
    // Returning early keeps the stored values exact; a round trip through positions could change
    // their last digits.
    if (elbow_shift == 0.0f && wrist_shift == 0.0f) {
        return;
    }
    const ArmChain arm = rest_arm_chain(p);
    const glm::vec3 elbow = arm.elbow + glm::vec3(elbow_shift, 0.0f, 0.0f);
    const glm::vec3 wrist = arm.wrist + glm::vec3(wrist_shift, 0.0f, 0.0f);

    p.upper_arm_length = glm::length(elbow - arm.shoulder);
    // The angle is measured from straight down, so an elbow as far outward as it is below the
    // shoulder gives pi/4.
    p.arm_splay = std::atan2(elbow.x - p.shoulder_x, -(elbow.y - p.shoulder_y));

    const glm::vec3 r = wrist - elbow;
    const float len = glm::length(r);
    p.forearm_length = len;
    if (len == 0.0f) {
        // A wrist moved onto the elbow has no direction; keep the old angles rather than NaN.
        return;
    }
    // Rounding can push the ratio just past 1, where asin would return NaN.
    p.forearm_tilt = -std::asin(std::clamp(r.z / len, -1.0f, 1.0f));
    // The bend is relative to the upper arm, so arm_splay must already hold its new value.
    p.elbow_bend = std::atan2(r.x, -r.y) - p.arm_splay;
}

void spread_arms(HumanProportions& p, float factor) {
    // Both drops are measured from the shoulder. With factor 0.1, an elbow 0.3 below it moves out
    // by 0.03 and a wrist 0.5 below it by 0.05.
    const float elbow_drop = std::cos(p.arm_splay) * p.upper_arm_length;
    const float wrist_drop = elbow_drop + std::cos(p.forearm_tilt) *
                                              std::cos(p.arm_splay + p.elbow_bend) *
                                              p.forearm_length;
    fit_arm(p, factor * elbow_drop, factor * wrist_drop);
}

void scale_legs(HumanProportions& p, bool variant, float leg_factor, float shin_factor) {
    if (leg_factor == 1.0f && shin_factor == 1.0f) {
        return;
    }
    const auto [k, n] = human_anim::reference_leg_heights(variant);
    const float dk = variant ? 0.000781f : 0.026438f;
    const float da = variant ? 0.01664f : 0.044052f;
    const float ankle_shift = variant ? 0.539604f : 0.560228f;
    const float knee_shift = variant ? 0.180899f : 0.18944f;

    // Only the excess over 1 moves a joint: a leg_factor of 1.1 alone lowers the variant's ankle
    // by about 0.054.
    const float a1 = leg_factor - 1.0f;
    const float b1 = shin_factor - 1.0f;
    const float new_ankle = n - ankle_shift * a1 - b1 * human_anim::shin_shift_profile(variant, n);
    const float new_knee = k - knee_shift * a1 - b1 * human_anim::shin_shift_profile(variant, k);
    const float thigh_drop = -new_knee;
    const float shin_drop = new_knee - new_ankle;

    // Lengths are multiplied by new over reference, so a record's own deviation from the reference
    // survives. The two splay angles below are replaced outright.
    p.thigh_length *= std::hypot(dk, thigh_drop) / std::hypot(dk, -k);
    p.shin_length *= std::hypot(da, shin_drop) / std::hypot(da, k - n);
    p.thigh_splay = std::atan2(dk, thigh_drop);
    p.shin_splay = std::atan2(da, shin_drop);
    // Must follow both length updates, as it sums the new values.
    p.hip_height = p.thigh_length + p.shin_length + p.ankle_height;
}

void scale_torso(HumanProportions& p, bool variant, float factor) {
    if (factor == 1.0f) {
        return;
    }
    p.pelvis_drop += (factor - 1.0f) * (variant ? 0.272f : 0.262f);
}

}  // namespace core::base
