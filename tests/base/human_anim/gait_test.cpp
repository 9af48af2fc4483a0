/*
 * Checks the walk and run cycle, from single joint angles up to the height of the body over the
 * ground. Poses come from a phase in radians, an amount and a walk-to-run blend. gait_pose turns
 * these into joint rotations, smoothed_ground_offset averages the foot contact over nearby phases,
 * and gait_pose_grounded combines both and replaces the smoothed height with a bridge during parts
 * of the run.
 */
#include "base/human_anim/gait.h"

#include <cmath>

#include <gtest/gtest.h>

#include "base/human_anim/anim_math.h"
#include "base/human_anim/human_proportions.h"
#include "base/human_anim/skeleton.h"
#include "support/pose_expect.h"

namespace core::base {
namespace {

using human_anim::kTwoPi;
using human_anim::qx;
using human_anim::qz;
using korvel_test::expect_poses_near;
using korvel_test::expect_same_rotation;

constexpr float kDeg = 0.0174532924f;

// The fields are positional: phase, amount, run blend, and a last value that differs between walk
// and run. Full amount with run blend 0 is a pure walk.
GaitParams walk(float phase) {
    return {phase, 1.0f, 0.0f, 0.03f};
}
GaitParams run(float phase) {
    return {phase, 1.0f, 1.0f, 0.16f};
}

TEST(GaitTest, PhaseZeroReadsTheTabulatedSamples) {
    const HumanProportions p = human_proportions(false);
    const HumanPose w = gait_pose(p, walk(0.0f), false);
    expect_same_rotation(w.rotations[joint::hip_l], qx(-28.0f * kDeg));
    // -28 degrees is -0.4887 rad, and a quaternion stores the sine of half the angle, so x is
    // about -0.242. Checking the raw component also pins the sign.
    EXPECT_NEAR(w.rotations[joint::hip_l].x, std::sin(-0.4887f / 2.0f), 1e-4f);
    expect_same_rotation(w.rotations[joint::hip_r], qx(10.0f * kDeg));
    expect_same_rotation(w.rotations[joint::knee_l], qx(6.0f * kDeg));
    expect_same_rotation(w.rotations[joint::knee_r], qx(14.0f * kDeg));
    expect_same_rotation(w.rotations[joint::ankle_l], qx(0.0f));
    expect_same_rotation(w.rotations[joint::ankle_r], qx(4.0f * kDeg));

    const HumanPose r = gait_pose(p, run(0.0f), false);
    expect_same_rotation(r.rotations[joint::hip_r], human_anim::kIdentityQuat);
    expect_same_rotation(r.rotations[joint::knee_r], qx(100.0f * kDeg));
    expect_same_rotation(r.rotations[joint::hip_l], qx(-30.0f * kDeg));
    // Running clenches the hands.
    EXPECT_NEAR(r.fingers[0], 0.8f, 1e-6f);
    EXPECT_NEAR(r.fingers[9], 0.42f, 1e-6f);
    EXPECT_NEAR(r.finger_spread[1], 0.1f, 1e-6f);
    // With the last argument false the pose is left ungrounded and its offset stays zero.
    EXPECT_EQ(r.vertical_offset, 0.0f);
}

TEST(GaitTest, NoAmountStandsStill) {
    const HumanProportions p = human_proportions(false);
    // The phase is deliberately not zero: with no amount it must have no effect on the joints.
    const GaitParams still{1.3f, 0.0f, 0.0f, 0.0f};
    const HumanPose pose = gait_pose(p, still, true);
    for (const std::size_t side : {0u, 1u}) {
        // Adding side to a left joint gives the right one, so this relies on each right index
        // following its left.
        expect_same_rotation(pose.rotations[joint::hip_l + side], human_anim::kIdentityQuat);
        expect_same_rotation(pose.rotations[joint::knee_l + side], qx(0.03f));
        expect_same_rotation(pose.rotations[joint::ankle_l + side], qx(-0.03f));
        expect_same_rotation(pose.rotations[joint::elbow_l + side], qx(-0.18f));
    }
    expect_same_rotation(pose.rotations[joint::shoulder_l], qz(p.arm_hang - 0.13f));
    expect_same_rotation(pose.rotations[joint::shoulder_r], qz(-(p.arm_hang - 0.13f)));
    expect_same_rotation(pose.rotations[joint::pelvis], human_anim::kIdentityQuat);
    EXPECT_EQ(pose.weight_shift, 0.0f);
    EXPECT_EQ(pose.toes[0], 0.0f);
    EXPECT_EQ(pose.toes[1], 0.04f);
    // The offset is cleared to measure the legs alone, then must match what grounding stored in
    // the pose.
    HumanPose ungrounded = pose;
    ungrounded.vertical_offset = 0.0f;
    EXPECT_EQ(pose.vertical_offset, ground_offset(p, ungrounded));
}

TEST(GaitTest, OutOfRangeAmountAndRunAreClamped) {
    const HumanProportions p = human_proportions(true);
    // Amount 1.2 becomes 1 and run blend -0.2 becomes 0. Unclamped, the blend would extrapolate
    // past the walk, away from the run.
    const HumanPose clamped = gait_pose_grounded(p, {0.7f, 1.2f, -0.2f, 0.03f});
    const HumanPose plain = gait_pose_grounded(p, {0.7f, 1.0f, 0.0f, 0.03f});
    expect_poses_near(clamped, plain, 1e-6f);
}

TEST(GaitTest, PhaseIsCyclic) {
    const HumanProportions p = human_proportions(false);
    for (const float phase : {0.4f, 2.0f, 5.9f}) {
        SCOPED_TRACE(phase);
        // Adding a full turn rounds the phase in float, hence the wider tolerance of 1e-4.
        expect_poses_near(gait_pose_grounded(p, run(phase)),
                          gait_pose_grounded(p, run(phase + kTwoPi)), 1e-4f);
        // A negative phase must wrap up into the cycle; a remainder that keeps its sign would miss
        // the matching place.
        expect_poses_near(gait_pose_grounded(p, walk(-phase)),
                          gait_pose_grounded(p, walk(kTwoPi - phase)), 1e-4f);
    }
}

TEST(GaitTest, SmoothedGroundUsesTheGivenPoseOnlyWithoutGait) {
    const HumanProportions p = human_proportions(false);
    HumanPose crouch;
    crouch.rotations[joint::knee_l] = qx(1.2f);
    crouch.rotations[joint::hip_l] = qx(-0.6f);
    const GaitParams still{0.5f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(smoothed_ground_offset(p, still, crouch), ground_offset(p, crouch));
    // While the gait is active the passed pose is ignored, so a crouch and a default pose give
    // exactly the same height.
    const float a = smoothed_ground_offset(p, walk(0.5f), crouch);
    const float b = smoothed_ground_offset(p, walk(0.5f), HumanPose{});
    EXPECT_EQ(a, b);
    // Averaging over neighbouring phases differs from the single pose's contact.
    EXPECT_NE(a, ground_offset(p, gait_pose(p, walk(0.5f), false)));
}

TEST(GaitTest, WalkKeepsTheSmoothedContactAndRunBridgesContinuously) {
    const HumanProportions p = human_proportions(false);
    for (float cycle = 0.0f; cycle < 1.0f; cycle += 0.05f) {
        const GaitParams params = walk(kTwoPi * cycle);
        const HumanPose pose = gait_pose_grounded(p, params);
        EXPECT_EQ(pose.vertical_offset,
                  smoothed_ground_offset(p, params, gait_pose(p, params, false)));
    }

    auto run_height = [&](float cycle) {
        return gait_pose_grounded(p, run(kTwoPi * cycle)).vertical_offset;
    };
    auto smoothed = [&](float cycle) {
        const GaitParams params = run(kTwoPi * cycle);
        return smoothed_ground_offset(p, params, gait_pose(p, params, false));
    };
    // These are the cycle positions where the run changes between smoothed contact and bridge.
    // Heights 0.0002 of a cycle apart may differ by at most 0.002, so the body does not jump
    // there. The last one also crosses the wrap of the phase.
    for (const float edge : {0.26f, 0.5f, 0.76f, 1.0f}) {
        SCOPED_TRACE(edge);
        EXPECT_NEAR(run_height(edge - 1e-4f), run_height(edge + 1e-4f), 2e-3f);
    }
    // Before the window the run follows the smoothed contact, inside it the bridge.
    EXPECT_EQ(run_height(0.1f), smoothed(0.1f));
    // 0.38 lies midway between the edges 0.26 and 0.5.
    EXPECT_GT(std::abs(run_height(0.38f) - smoothed(0.38f)), 1e-4f);
}

}  // namespace
}  // namespace core::base
