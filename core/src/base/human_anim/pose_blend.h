#pragma once

#include "base/human_anim/human_pose.h"

namespace core::base {

// Rotations by shortest-arc slerp, every other channel linearly; w is clamped to [0, 1].
HumanPose blend_poses(const HumanPose& a, const HumanPose& b, float w);

}  // namespace core::base
