#pragma once

#include "base/human_anim/human_pose.h"
#include "base/human_anim/human_proportions.h"

namespace core::base {

struct GaitParams {
    float phase = 0.0f;   // radians; one gait cycle is 2π
    float amount = 0.0f;  // 0 stands still, 1 full gait (clamped)
    float run = 0.0f;     // 0 walk curves, 1 run curves (clamped)
    float lean = 0.0f;    // forward spine lean, radians (not clamped)
};

// Pose of a walking or running body at a point of the gait cycle. With `grounded` the pose's
// vertical offset keeps the feet on the ground; otherwise it is 0.
HumanPose gait_pose(const HumanProportions& p, const GaitParams& params, bool grounded);
HumanPose gait_pose_grounded(const HumanProportions& p, const GaitParams& params);

// Ground offset averaged over nearby phases, so that the body does not jolt at each foot
// change. For a gait too small to smooth it is the given pose's own ground offset.
float smoothed_ground_offset(const HumanProportions& p, const GaitParams& params,
                             const HumanPose& pose);

}  // namespace core::base
