#pragma once

namespace core::base {

// Body measurements of the procedural human, metres and radians (body space: y up, facing +z,
// +x is the body's left; origin at the pelvis centre at hip-joint height).
struct HumanProportions {
    float thigh_splay = 0.0f;
    float shin_splay = 0.0f;
    float hip_half_width = 0.0f;
    float hip_height = 0.0f;
    float thigh_length = 0.0f;
    float shin_length = 0.0f;
    float shoulder_x = 0.0f;
    float shoulder_y = 0.0f;
    float shoulder_z = 0.0f;
    float upper_arm_length = 0.0f;
    float arm_splay = 0.0f;
    float arm_hang = 0.0f;
    float neck_x = 0.0f;
    float neck_y = 0.0f;
    float neck_z = 0.0f;
    float elbow_bend = 0.0f;
    float forearm_tilt = 0.0f;
    float forearm_length = 0.0f;
    float ankle_height = 0.0f;
    float jaw_y = 0.0f;
    float jaw_z = 0.0f;
    float head_landmark_w = 0.0f;
    float stretch_raise = 0.0f;
    float eyelid_rest = 0.0f;
    float pelvis_drop = 0.0f;
    float foot_scale = 1.0f;
    float ankle_scale = 1.0f;
};

// The two built-in bodies: false is variant 0, true variant 1.
HumanProportions human_proportions(bool variant);

}  // namespace core::base
