/*
 * Checks two full-body poses, standing and breathing, and the blend that mixes any two poses. The
 * expected joint turns are built by hand from the same small axis quaternions and compared as
 * rotations, while offsets are compared as numbers. The blend tests take breathing and standing
 * poses as input, then change a few joints so that both ends differ clearly.
 */
#include "base/human_anim/base_poses.h"

#include <cmath>

#include <gtest/gtest.h>

#include "base/human_anim/anim_math.h"
#include "base/human_anim/human_proportions.h"
#include "base/human_anim/pose_blend.h"
#include "base/human_anim/skeleton.h"
#include "support/pose_expect.h"

namespace core::base {
namespace {

using human_anim::qx;
using human_anim::qy;
using human_anim::qz;
using korvel_test::expect_poses_near;
using korvel_test::expect_same_rotation;

TEST(BasePosesTest, StandingPoseSoftensTheKneesAndGroundsTheFeet) {
    const HumanProportions p = human_proportions(false);
    const HumanPose stand = standing_pose(p);
    expect_same_rotation(stand.rotations[joint::knee_r], qx(0.03f));
    expect_same_rotation(stand.rotations[joint::ankle_l], qx(-0.03f));
    expect_same_rotation(stand.rotations[joint::shoulder_l], qz(0.17f));
    expect_same_rotation(stand.rotations[joint::shoulder_r], qz(-0.17f));
    expect_same_rotation(stand.rotations[joint::elbow_l], human_anim::kIdentityQuat);
    // Bending the knee by 0.03 rad tilts the 0.406826 shin, which then reaches 0.406826 * (1 - cos
    // 0.03) = 0.000183 less far down. The opposite ankle turn keeps the foot level, so this is the
    // whole drop.
    EXPECT_NEAR(stand.vertical_offset, -0.000183f, 5e-6f);
    // stand already carries its offset here, so ground_offset must not count the offset stored in
    // a pose.
    EXPECT_EQ(stand.vertical_offset, ground_offset(p, stand));
}

TEST(BasePosesTest, BreathingAtZeroDiffersFromStandingOnlyInArmsAndFingers) {
    for (const bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        const HumanProportions p = human_proportions(variant);
        HumanPose expected = standing_pose(p);
        const float a = p.arm_hang - 0.13f;
        expected.rotations[joint::elbow_l] = qx(-0.2f);
        expected.rotations[joint::elbow_r] = qx(-0.2f);
        expected.rotations[joint::shoulder_l] = qx(-0.02f) * qz(a);
        expected.rotations[joint::shoulder_r] = qx(-0.02f) * qz(-a);
        for (std::size_t k = 0; k < 5; ++k) {
            expected.fingers[k] = kBaseFingers[k] + 0.03f * std::sin(0.4f * k);
            // The second hand runs 1.7 rad ahead, so it is off its base values even at time zero:
            // k = 0 gives 0.03 * sin(1.7), about 0.0297, against 0 on the first hand.
            expected.fingers[5 + k] = kBaseFingers[k] + 0.03f * std::sin(1.7f + 0.4f * k);
        }
        // Breathing bobs around zero and does not inherit the ground offset of the standing pose.
        expected.vertical_offset = 0.0f;
        expect_poses_near(breathing_pose(p, 0.0f), expected);
    }
}

TEST(BasePosesTest, BreathingBobsOnceEveryFourSeconds) {
    const HumanProportions p = human_proportions(false);
    EXPECT_NEAR(breathing_pose(p, 1.0f).vertical_offset, 0.0012f, 1e-7f);
    EXPECT_NEAR(breathing_pose(p, 3.0f).vertical_offset, -0.0012f, 1e-7f);
    expect_same_rotation(breathing_pose(p, 1.0f).rotations[joint::spine], qx(-0.012f));
    expect_same_rotation(breathing_pose(p, 3.0f).rotations[joint::head], qx(-0.006f));
}

TEST(PoseBlendTest, EndsAndSelfBlend) {
    const HumanProportions p = human_proportions(false);
    HumanPose a = breathing_pose(p, 0.7f);
    HumanPose b = standing_pose(p);
    b.rotations[joint::hip_l] = qx(-1.0f) * qy(0.3f);
    b.smile = {0.5f, -0.2f};
    b.jaw_open = 0.3f;
    // Reserved values never survive a blend.
    a.reserved = {1.0f, 2.0f};
    HumanPose a_blended = a;
    a_blended.reserved = {0.0f, 0.0f};
    expect_poses_near(blend_poses(a, b, 0.0f), a_blended);
    // Weights outside 0..1 are clamped, not extrapolated.
    expect_poses_near(blend_poses(a, b, -3.0f), blend_poses(a, b, 0.0f));
    expect_poses_near(blend_poses(a, b, 1.0f), b);
    expect_poses_near(blend_poses(a, b, 4.0f), b);
    expect_poses_near(blend_poses(b, b, 0.37f), b);
    EXPECT_EQ(blend_poses(a, a, 0.5f).reserved[0], 0.0f);
}

TEST(PoseBlendTest, RotationsTakeTheShorterArc) {
    HumanPose a;
    HumanPose b;
    a.rotations[joint::head] = qy(0.2f);
    // Without a sign flip before interpolating, the midpoint would come out half a turn away from
    // qy(0.6).
    b.rotations[joint::head] = -qy(1.0f);  // same rotation, other hemisphere
    a.rotations[joint::spine] = qx(0.1f);
    b.rotations[joint::spine] = qx(0.1f + 1e-5f);  // nearly equal: normalised lerp
    a.jaw_open = 0.1f;
    b.jaw_open = 0.5f;
    const HumanPose mid = blend_poses(a, b, 0.5f);
    expect_same_rotation(mid.rotations[joint::head], qy(0.6f));
    expect_same_rotation(mid.rotations[joint::spine], qx(0.1f + 0.5e-5f));
    // A plain lerp shortens a quaternion slightly, so the length shows that the result was
    // normalised.
    EXPECT_NEAR(glm::length(mid.rotations[joint::spine]), 1.0f, 1e-6f);
    EXPECT_NEAR(mid.jaw_open, 0.3f, 1e-7f);
}

}  // namespace
}  // namespace core::base
