/*
 * Checks the functions that adapt a body record to other limb and torso sizes. fit_arm,
 * spread_arms, scale_legs and scale_torso change the record in place, and the arm results are
 * judged through rest_landmarks, which turns the record back into joint positions. Lengths, angles
 * and hip height depend on one another, so a change to one has to carry over to the others.
 */
#include "base/human_anim/proportion_fitting.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "base/human_anim/human_proportions.h"
#include "base/human_anim/rest_landmarks.h"

namespace core::base {
namespace {

// Compares raw bytes, so even a change from 0 to -0 counts as a difference.
bool same_bits(const HumanProportions& a, const HumanProportions& b) {
    return std::memcmp(&a, &b, sizeof(HumanProportions)) == 0;
}

TEST(HumanProportionsTest, BuiltInVariantsAreConsistent) {
    for (const bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        const HumanProportions p = human_proportions(variant);
        // This invariant ties the three leg heights to the hip; scale_legs has to restore it after
        // changing the lengths.
        EXPECT_NEAR(p.hip_height, p.thigh_length + p.shin_length + p.ankle_height, 1e-5f);
        // The rest elbow bend of the built-in bodies is about zero.
        EXPECT_NEAR(p.elbow_bend, 0.0f, 0.02f);
    }
    EXPECT_NEAR(human_proportions(false).forearm_tilt, -0.0954f, 1e-3f);
    EXPECT_NEAR(human_proportions(true).forearm_tilt, 0.00526f, 1e-4f);
    EXPECT_EQ(human_proportions(true).stretch_raise, 2.6f);
}

TEST(ProportionFittingTest, NeutralArgumentsLeaveTheRecordBitForBit) {
    for (const bool variant : {false, true}) {
        const HumanProportions original = human_proportions(variant);
        HumanProportions p = original;
        // Neutral arguments must leave the fields untouched. Deriving an angle or length again,
        // even from the same position, could alter the last bits.
        fit_arm(p, 0.0f, 0.0f);
        spread_arms(p, 0.0f);
        scale_legs(p, variant, 1.0f, 1.0f);
        scale_torso(p, variant, 1.0f);
        EXPECT_TRUE(same_bits(p, original));
    }
}

TEST(ProportionFittingTest, FitArmMovesElbowAndWristSideways) {
    const HumanProportions original = human_proportions(false);
    const auto before = rest_landmarks(original);
    struct Case {
        float elbow;
        float wrist;
    };
    // The two offsets are independent. In the first case the elbow moves by 0.03 while the wrist
    // stays, so the forearm needs a new length and new angles.
    for (const Case c : {Case{0.03f, 0.0f}, Case{0.0f, -0.04f}, Case{-0.02f, 0.05f}}) {
        HumanProportions p = original;
        fit_arm(p, c.elbow, c.wrist);
        const auto after = rest_landmarks(p);
        for (int axis = 0; axis < 3; ++axis) {
            // Landmarks 4, 5 and 6 are shoulder, elbow and wrist; only x may change, and the
            // shoulder must not move at all.
            EXPECT_NEAR(after[5][axis], before[5][axis] + (axis == 0 ? c.elbow : 0.0f), 1e-5f);
            EXPECT_NEAR(after[6][axis], before[6][axis] + (axis == 0 ? c.wrist : 0.0f), 1e-5f);
        }
        EXPECT_EQ(after[4], before[4]);
    }
}

TEST(ProportionFittingTest, ForearmOfNoLengthKeepsItsAngles) {
    HumanProportions p = human_proportions(false);
    p.forearm_length = 0.0f;
    const HumanProportions before = p;
    // The wrist follows the elbow, so the forearm stays without a direction.
    fit_arm(p, 0.01f, 0.01f);
    EXPECT_EQ(p.forearm_length, 0.0f);
    // A zero vector has no direction to derive angles from, so the old ones are kept.
    EXPECT_EQ(p.forearm_tilt, before.forearm_tilt);
    EXPECT_EQ(p.elbow_bend, before.elbow_bend);
    EXPECT_NEAR(rest_landmarks(p)[5].x, rest_landmarks(before)[5].x + 0.01f, 1e-6f);
}

TEST(ProportionFittingTest, SpreadArmsMovesJointsOutByTheirDrop) {
    const HumanProportions original = human_proportions(true);
    const auto before = rest_landmarks(original);
    HumanProportions p = original;
    spread_arms(p, 0.5f);
    const auto after = rest_landmarks(p);
    const float elbow_drop = before[4].y - before[5].y;
    const float wrist_drop = before[4].y - before[6].y;
    // Each joint moves out by 0.5 times its depth below the shoulder: 0.2 lower means 0.1 further
    // out. Heights stay as they were, so this is a shear and not a rotation, and the arm segments
    // change length.
    EXPECT_NEAR(after[5].x, before[5].x + 0.5f * elbow_drop, 1e-5f);
    EXPECT_NEAR(after[6].x, before[6].x + 0.5f * wrist_drop, 1e-5f);
    EXPECT_NEAR(after[6].y, before[6].y, 1e-5f);
}

TEST(ProportionFittingTest, ScaleLegsRederivesLengthsSplayAndHipHeight) {
    for (const bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        const HumanProportions original = human_proportions(variant);
        HumanProportions p = original;
        scale_legs(p, variant, 1.1f, 1.0f);
        EXPECT_GT(p.thigh_length, original.thigh_length);
        EXPECT_GT(p.shin_length, original.shin_length);
        EXPECT_LT(p.thigh_splay, original.thigh_splay);
        EXPECT_NEAR(p.hip_height, p.thigh_length + p.shin_length + p.ankle_height, 1e-6f);

        // A longer shin alone barely moves the knee.
        HumanProportions shin = original;
        scale_legs(shin, variant, 1.0f, 1.2f);
        EXPECT_GT(shin.shin_length, original.shin_length * 1.1f);
        EXPECT_NEAR(shin.thigh_length, original.thigh_length, 0.01f);

        // Custom lengths are scaled, not replaced.
        HumanProportions custom = original;
        custom.thigh_length *= 2.0f;
        scale_legs(custom, variant, 1.1f, 1.0f);
        // p took the same 1.1 scale from the built-in lengths, so a thigh that started twice as
        // long must end twice as long. Values derived afresh from the variant would lose the
        // custom length.
        EXPECT_NEAR(custom.thigh_length, 2.0f * p.thigh_length, 1e-5f);
    }
}

TEST(ProportionFittingTest, ScaleTorsoDropsThePelvis) {
    HumanProportions p0 = human_proportions(false);
    scale_torso(p0, false, 1.5f);
    // The drop is (scale - 1) times the torso amount of the variant: 0.5 * 0.262 = 0.131.
    // Shrinking to 0.5 gives -0.5 * 0.272 = -0.136, which raises the pelvis.
    EXPECT_NEAR(p0.pelvis_drop, 0.131f, 1e-6f);
    HumanProportions p1 = human_proportions(true);
    scale_torso(p1, true, 0.5f);
    EXPECT_NEAR(p1.pelvis_drop, -0.136f, 1e-6f);
    EXPECT_EQ(p1.thigh_length, human_proportions(true).thigh_length);
}

}  // namespace
}  // namespace core::base
