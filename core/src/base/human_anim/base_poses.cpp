/*
 * Builds the two stances that the clips start from, both on one shared upright pose. standing_pose
 * corrects its height for the ground, while breathing_pose leaves that correction to its caller
 * and stores only the small breathing bob.
 */
#include "base/human_anim/base_poses.h"

#include <cmath>

#include "base/human_anim/anim_math.h"
#include "base/human_anim/skeleton.h"

namespace core::base {

using namespace human_anim;

namespace {

// The standing pose before its ground correction.
HumanPose upright(const HumanProportions& p) {
    HumanPose pose;
    // Each ankle turns back what its knee adds, 0.03 - 0.03 = 0, so the feet stay level.
    pose.rotations[joint::knee_l] = qx(0.03f);
    pose.rotations[joint::knee_r] = qx(0.03f);
    pose.rotations[joint::ankle_l] = qx(-0.03f);
    pose.rotations[joint::ankle_r] = qx(-0.03f);
    const float a = p.arm_hang - 0.13f;
    pose.rotations[joint::shoulder_l] = qz(a);
    pose.rotations[joint::shoulder_r] = qz(-a);
    return pose;
}

}  // namespace

HumanPose standing_pose(const HumanProportions& p) {
    HumanPose pose = upright(p);
    pose.vertical_offset = ground_offset(p, pose);
    return pose;
}

HumanPose breathing_pose(const HumanProportions& p, float t) {
    // The breathing bob replaces the standing pose's ground offset, so skip computing it.
    HumanPose pose = upright(p);
    const float b = std::sin(kTwoPi * 0.25f * t);
    pose.rotations[joint::spine] = qx(-0.012f * b);
    pose.rotations[joint::head] = qx(0.006f * b);
    const glm::quat elbow = qx(-(0.2f + 0.015f * b));
    pose.rotations[joint::elbow_l] = elbow;
    pose.rotations[joint::elbow_r] = elbow;
    const float a = p.arm_hang - 0.13f + 0.008f * b;
    // The sideways turn is applied first and the slight swing about x second; swapping the factors
    // changes the pose.
    pose.rotations[joint::shoulder_l] = qx(-0.02f) * qz(a);
    pose.rotations[joint::shoulder_r] = qx(-0.02f) * qz(-a);
    for (std::size_t k = 0; k < 5; ++k) {
        const float kf = static_cast<float>(k);
        pose.fingers[k] = kBaseFingers[k] + 0.03f * std::sin(0.7f * t + 0.4f * kf);
        // The right hand uses slots 5 to 9 and drifts 1.7 radians out of step with the left.
        pose.fingers[5 + k] = kBaseFingers[k] + 0.03f * std::sin(0.7f * t + 1.7f + 0.4f * kf);
    }
    pose.vertical_offset = 0.0012f * b;
    return pose;
}

}  // namespace core::base
