#pragma once

#include "base/human_anim/human_proportions.h"

namespace core::base {

// Moves the rest elbow and wrist sideways by the given amounts and re-derives the arm's
// lengths and angles. Both shifts exactly 0 leave the record untouched.
void fit_arm(HumanProportions& p, float elbow_shift, float wrist_shift);

// Moves the elbow and wrist outward by `factor` times their own drop below the shoulder.
void spread_arms(HumanProportions& p, float factor);

// Scales the whole leg by `leg_factor` and the shin by `shin_factor` about the variant's
// reference heights; both exactly 1 leave the record untouched.
void scale_legs(HumanProportions& p, bool variant, float leg_factor, float shin_factor);

// Lengthens the torso by moving the hips and spine pivot down; exactly 1 changes nothing.
void scale_torso(HumanProportions& p, bool variant, float factor);

}  // namespace core::base
