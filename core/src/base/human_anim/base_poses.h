#pragma once

#include "base/human_anim/human_pose.h"
#include "base/human_anim/human_proportions.h"

namespace core::base {

// Upright stance with slightly soft knees and the arms turned in from their splay; the feet
// stand on the ground. Also the pose of the "rest" clip.
HumanPose standing_pose(const HumanProportions& p);

// The standing pose breathing (one breath every 4 s) at time t, with bent elbows and drifting
// fingers; the base of most clips.
HumanPose breathing_pose(const HumanProportions& p, float t);

}  // namespace core::base
