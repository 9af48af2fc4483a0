#pragma once

#include <string_view>

#include "base/human_anim/human_pose.h"
#include "base/human_anim/human_proportions.h"

namespace core::base {

struct HumanAnimFrame {
    HumanPose pose;
    float gaze_yaw = 0.0f;    // eyes left or right, radians
    float gaze_pitch = 0.0f;  // eyes down (positive) or up, radians
    float eyelid = 0.0f;      // `eyelid_rest` when open, 1 when closed
};

// One frame of the named clip at `time` seconds; clips loop, and an unknown name plays "rest".
HumanAnimFrame animate_human(const HumanProportions& p, std::string_view name, float time);

}  // namespace core::base
