/*
 * Fills in the measurements of the two built-in bodies. Lengths are stored directly, while splay,
 * bend and tilt angles are derived from offsets between joints, so they stay in step with those
 * offsets when they are edited.
 */
#include "base/human_anim/human_proportions.h"

#include <cmath>

namespace core::base {

HumanProportions human_proportions(bool variant) {
    HumanProportions p;
    if (!variant) {
        // The downward runs here and in the next line, 0.40444 and 0.403288, add up to 0.807728,
        // matching the knee and ankle depths in reference_leg_heights; change them together.
        p.thigh_splay = std::atan2(0.026438f, 0.40444f);
        p.shin_splay = std::atan2(0.044052f, 0.403288f);
        p.hip_half_width = 0.106557f;
        p.hip_height = 0.888366f;
        p.thigh_length = 0.405627f;
        p.shin_length = 0.406826f;
        p.shoulder_x = 0.214381f;
        p.shoulder_y = 0.45796f;
        p.shoulder_z = -0.015514f;
        p.upper_arm_length = 0.265547f;
        p.arm_splay = std::atan2(0.095568f, 0.246459f);
        p.arm_hang = 0.3f;
        p.neck_x = 0.0f;
        p.neck_y = 0.53296f;
        p.neck_z = 0.035876f;
        // Relative to the upper arm, so arm_splay must be set first. Both directions nearly agree,
        // leaving a bend close to zero.
        p.elbow_bend = std::atan2(0.088217f, 0.227501f) - p.arm_splay;
        p.forearm_tilt = -std::asin(0.023348f / 0.2451205f);
        p.forearm_length = 0.2255104f;
        p.ankle_height = 0.075913f;
        p.jaw_y = 0.6509f;
        p.jaw_z = 0.01f;
        p.head_landmark_w = 0.6244f;
        p.stretch_raise = 2.3f;
        p.eyelid_rest = 0.1f;
    } else {
        p.thigh_splay = std::atan2(0.000781f, 0.385899f);
        p.shin_splay = std::atan2(0.01664f, 0.391205f);
        p.hip_half_width = 0.106019f;
        p.hip_height = 0.852303f;
        p.thigh_length = 0.386003f;
        p.shin_length = 0.392361f;
        p.shoulder_x = 0.19417f;
        p.shoulder_y = 0.45311f;
        p.shoulder_z = -0.016554f;
        p.upper_arm_length = 0.231799f;
        p.arm_splay = std::atan2(0.062763f, 0.223137f);
        p.arm_hang = 0.27f;
        p.neck_x = 0.0f;
        p.neck_y = 0.52811f;
        p.neck_z = 0.037315f;
        p.elbow_bend = std::atan2(0.057935f, 0.205973f) - p.arm_splay;
        // The negative offset makes this tilt slightly positive, unlike variant 0.
        p.forearm_tilt = -std::asin(-0.001125f / 0.2139687f);
        p.forearm_length = 0.1968515f;
        p.ankle_height = 0.073939f;
        p.jaw_y = 0.6366f;
        p.jaw_z = 0.01f;
        p.head_landmark_w = 0.6142f;
        p.stretch_raise = 2.6f;
        p.eyelid_rest = 0.14f;
    }
    // Shared by both bodies.
    p.pelvis_drop = 0.0f;
    p.foot_scale = 1.0f;
    p.ankle_scale = 1.0f;
    return p;
}

}  // namespace core::base
