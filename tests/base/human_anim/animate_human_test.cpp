/*
 * Checks animate_human, which turns a clip name and a time into a pose plus gaze and eyelid
 * values. Time is first wrapped into the clip's loop, then the clip's pose is built and its height
 * corrected so that the feet meet the ground. Most tests rebuild the expected frame from the parts
 * it is made of, such as standing_pose, breathing_pose, gait_pose_grounded, jump_pose and
 * ground_offset, and compare the two. The last test sweeps the clips in HUMAN_CLIPS for both body
 * variants and checks the limits that hold whatever the clip does.
 */
#include "base/human_anim/animate_human.h"

#include <cmath>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

#include "base/human_anim/anim_math.h"
#include "base/human_anim/base_poses.h"
#include "base/human_anim/clip_recipes.h"
#include "base/human_anim/clip_table.h"
#include "base/human_anim/gait.h"
#include "base/human_anim/human_proportions.h"
#include "base/human_anim/skeleton.h"
#include "support/pose_expect.h"

namespace core::base {
namespace {

using human_anim::qx;
using human_anim::qz;
using korvel_test::expect_poses_near;
using korvel_test::expect_same_rotation;

// One tolerance serves both the pose and the three face values. With 0 the frames have to agree
// exactly.
void expect_frames_near(const HumanAnimFrame& a, const HumanAnimFrame& b, float eps) {
    expect_poses_near(a.pose, b.pose, eps);
    EXPECT_NEAR(a.gaze_yaw, b.gaze_yaw, eps);
    EXPECT_NEAR(a.gaze_pitch, b.gaze_pitch, eps);
    EXPECT_NEAR(a.eyelid, b.eyelid, eps);
}

TEST(AnimateHumanTest, TimeWrapsIntoTheLoop) {
    const HumanProportions p = human_proportions(false);
    // The jaw clip lasts 4 s, so -0.3 wraps to 3.7 and 5.7 to 1.7. A plain remainder would leave
    // the negative time negative.
    expect_frames_near(animate_human(p, "jaw", -0.3f), animate_human(p, "jaw", 3.7f), 1e-5f);
    expect_frames_near(animate_human(p, "jaw", 5.7f), animate_human(p, "jaw", 1.7f), 1e-5f);
    for (const HumanClip& clip : HUMAN_CLIPS) {
        SCOPED_TRACE(clip.name);
        // The tolerance is wider here because adding two durations rounds the time before it is
        // wrapped back.
        expect_frames_near(animate_human(p, clip.name, 0.3f + 2.0f * clip.duration),
                           animate_human(p, clip.name, 0.3f), 2e-4f);
    }
    // A time that is not a number plays the clip's start instead of spreading NaN.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
    for (const float t : bad) {
        // NaN fails any comparison by tolerance, so a NaN that reached the pose would be caught
        // even though eps is 0.
        expect_frames_near(animate_human(p, "wave", t), animate_human(p, "wave", 0.0f), 0.0f);
    }
}

TEST(AnimateHumanTest, RestAndUnknownNamesStandStill) {
    for (const bool variant : {false, true}) {
        const HumanProportions p = human_proportions(variant);
        // Names match exactly: an empty name, a capital letter or a misspelling gets the standing
        // pose instead of an error.
        for (const std::string_view name : {"rest", "", "Rest", "wlak"}) {
            SCOPED_TRACE(name);
            const HumanAnimFrame f = animate_human(p, name, 0.4f);
            expect_poses_near(f.pose, standing_pose(p), 0.0f);
            EXPECT_EQ(f.gaze_yaw, 0.0f);
            EXPECT_EQ(f.gaze_pitch, 0.0f);
            EXPECT_EQ(f.eyelid, p.eyelid_rest);
            // Unknown clips loop over one second.
            expect_frames_near(animate_human(p, name, 1.4f), f, 0.0f);
        }
    }
    EXPECT_EQ(animate_human(human_proportions(false), "", 0.0f).eyelid, 0.1f);
}

TEST(AnimateHumanTest, BlinkClosesAndReopens) {
    struct Case {
        // The lid closes in 0.075 s and takes 0.165 s to reopen, 0.24 s in all. Half weight falls
        // at the middle of each part: 0.0375 and 0.075 + 0.0825 = 0.1575.
        float since_start;
        float weight;
    };
    const Case cases[] = {{-0.01f, 0.0f},  {0.0f, 0.0f},  {0.0375f, 0.5f}, {0.075f, 1.0f},
                          {0.1575f, 0.5f}, {0.24f, 0.0f}, {0.25f, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(human_anim::blink(2.0f + c.since_start, 2.0f), c.weight, 1e-5f)
            << c.since_start;
    }
    const HumanProportions p = human_proportions(false);
    // This clip blinks at 3.6 s, so it is fully shut at 3.675 and open again from 3.84.
    EXPECT_NEAR(animate_human(p, "jaw", 3.675f).eyelid, 1.0f, 1e-5f);
    EXPECT_NEAR(animate_human(p, "jaw", 3.85f).eyelid, p.eyelid_rest, 1e-6f);
}

TEST(AnimateHumanTest, ClipsWithoutOwnHeightAddTheGroundCorrectionToTheBreath) {
    const HumanProportions p = human_proportions(false);
    for (const std::string_view name : {"idle", "squat", "stretch", "face", "look", "talk"}) {
        SCOPED_TRACE(name);
        for (const float t : {0.7f, 1.9f, 3.3f}) {
            const HumanAnimFrame f = animate_human(p, name, t);
            // The breath moves the body by 1.2 mm at most over a 4 s cycle, assuming metres. At
            // 0.7 s it adds about 0.0011.
            const float bob = 0.0012f * std::sin(human_anim::kTwoPi * 0.25f * t);
            // The pose passed in already carries its final height, so this equation relies on
            // ground_offset looking at the joints and not at vertical_offset.
            EXPECT_NEAR(f.pose.vertical_offset, bob + ground_offset(p, f.pose), 1e-6f);
        }
    }
    // The deep squat lowers the body by a lot.
    EXPECT_LT(animate_human(p, "squat", 2.0f).pose.vertical_offset, -0.2f);
}

TEST(AnimateHumanTest, WalkAndRunFollowTheGroundedGait) {
    const HumanProportions p = human_proportions(true);
    struct Case {
        std::string_view name;
        GaitParams params;  // phase filled per time
    };
    const Case cases[] = {{"walk", {0.0f, 1.0f, 0.0f, 0.03f}}, {"run", {0.0f, 1.0f, 1.0f, 0.16f}}};
    for (const Case& c : cases) {
        // Steps per second of the gait cycle. The phase is 2 pi times this times t, so walking at
        // 0.55 s is at 0.5225 of a cycle.
        const float frequency = c.name == "walk" ? 0.95f : 1.5f;
        for (const float t : {0.1f, 0.55f, 1.2f}) {
            GaitParams params = c.params;
            params.phase = human_anim::kTwoPi * frequency * t;
            const HumanAnimFrame f = animate_human(p, c.name, t);
            expect_poses_near(f.pose, gait_pose_grounded(p, params), 1e-6f);
            EXPECT_NEAR(f.gaze_yaw, 0.03f * std::sin(3.14159265f * t), 1e-6f);
            EXPECT_EQ(f.gaze_pitch, -0.05f);
        }
    }
    // The walk's blink starts at 0.55 s, and 0.075 s later the eye is shut.
    EXPECT_NEAR(animate_human(p, "walk", 0.625f).eyelid, 1.0f, 1e-5f);
}

TEST(AnimateHumanTest, LookClampsTheGaze) {
    // Exact equality is right here, because a clamped value is the limit itself.
    const HumanProportions p = human_proportions(false);
    // Just after the eyes swing right the head still faces left: the difference is clamped.
    EXPECT_EQ(animate_human(p, "look", 2.3f).gaze_yaw, -0.6f);
    for (float t = 0.0f; t < 6.0f; t += 0.01f) {
        const HumanAnimFrame f = animate_human(p, "look", t);
        EXPECT_LE(std::abs(f.gaze_yaw), 0.6f);
        EXPECT_LE(std::abs(f.gaze_pitch), 0.5f);
    }
}

TEST(AnimateHumanTest, JumpCapsTheArmRaiseAndArcsInFlight) {
    for (const bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        const HumanProportions p = human_proportions(variant);
        // The flight lasts from 0.88 to 1.34 s, so 1.11 is its middle and the moment the arms are
        // checked.
        const HumanAnimFrame top = animate_human(p, "jump", 1.11f);
        // The raise is capped at 2.5 and falls below that for a body whose stretch_raise is
        // smaller. The hang angle changes sign between the arms, which mirrors them.
        const float raise = std::min(2.5f, p.stretch_raise);
        const float hang = p.arm_hang - 0.13f + 0.05f;
        expect_same_rotation(top.pose.rotations[joint::shoulder_l], qx(-raise) * qz(hang));
        expect_same_rotation(top.pose.rotations[joint::shoulder_r], qx(-raise) * qz(-hang));

        // Heights at take-off and landing are the pose's own contact; the arc peaks 0.26
        // above their mean.
        const float g0 = animate_human(p, "jump", 0.88f).pose.vertical_offset;
        const float g1 = animate_human(p, "jump", 1.34f).pose.vertical_offset;
        EXPECT_NEAR(g0, ground_offset(p, human_anim::jump_pose(p, 0.88f)), 1e-6f);
        EXPECT_NEAR(animate_human(p, "jump", 0.88f + 0.23f).pose.vertical_offset,
                    0.26f + 0.5f * (g0 + g1), 1e-5f);
        // Just inside take-off and landing the height has to be almost that of the contact pose. A
        // gap here would show as a jerk at the moment the feet leave or touch the ground.
        EXPECT_NEAR(animate_human(p, "jump", 0.8801f).pose.vertical_offset, g0, 1e-3f);
        EXPECT_NEAR(animate_human(p, "jump", 1.3399f).pose.vertical_offset, g1, 1e-3f);
    }
}

TEST(AnimateHumanTest, StretchYawnAndTalkPauses) {
    const HumanProportions p = human_proportions(false);
    // Mid-yawn the eyelids are 0.85 closed, and the blink at 4.6 s closes them.
    EXPECT_NEAR(animate_human(p, "stretch", 1.6f).eyelid, 0.1f + 0.9f * 0.85f, 1e-6f);
    EXPECT_NEAR(animate_human(p, "stretch", 4.675f).eyelid, 1.0f, 1e-5f);
    EXPECT_NEAR(animate_human(p, "stretch", 3.0f).eyelid, 0.1f, 1e-6f);

    // These times fall into pauses of the speech, where the mouth has to be exactly closed and not
    // just nearly so.
    for (const float t : {1.1f, 1.2f, 1.29f, 3.7f, 5.8f}) {
        const HumanAnimFrame f = animate_human(p, "talk", t);
        EXPECT_EQ(f.pose.jaw_open, 0.0f) << t;
        EXPECT_EQ(f.pose.pucker, 0.0f) << t;
    }
    EXPECT_GT(animate_human(p, "talk", 0.6f).pose.jaw_open, 0.0f);
}

TEST(AnimateHumanTest, WaveRaisesOnlyTheRightArm) {
    const HumanProportions p = human_proportions(false);
    const HumanAnimFrame f = animate_human(p, "wave", 2.0f);
    // The breathing pose at the same time is the baseline: what the wave leaves alone has to equal
    // it.
    const HumanPose breath = breathing_pose(p, 2.0f);
    expect_same_rotation(f.pose.rotations[joint::shoulder_l], breath.rotations[joint::shoulder_l]);
    expect_same_rotation(f.pose.rotations[joint::elbow_l], breath.rotations[joint::elbow_l]);
    // The arm is lifted less on a body that can't stretch as far: a stretch_raise of 2.6 gives
    // 1.95, and 2.5 gives 1.88.
    const float raise = 1.95f - 0.7f * (2.6f - p.stretch_raise);
    expect_same_rotation(f.pose.rotations[joint::shoulder_r], qx(-0.55f) * qz(-raise));
    // Index 1 is the right hand and index 0 the left, which keeps the breathing value.
    EXPECT_NEAR(f.pose.finger_spread[1], 0.95f, 1e-6f);
    EXPECT_EQ(f.pose.finger_spread[0], breath.finger_spread[0]);
    EXPECT_NEAR(f.pose.smile[0], 0.8f, 1e-6f);
}

TEST(AnimateHumanTest, EveryClipStaysFiniteAndInRange) {
    for (const bool variant : {false, true}) {
        const HumanProportions p = human_proportions(variant);
        for (const HumanClip& clip : HUMAN_CLIPS) {
            SCOPED_TRACE(clip.name);
            // The sweep starts before 0 and runs past the end, so both wraps are covered, and the
            // uneven step avoids hitting only round times.
            for (float t = -0.5f; t < clip.duration + 0.5f; t += 0.037f) {
                const HumanAnimFrame f = animate_human(p, clip.name, t);
                for (const glm::quat& q : f.pose.rotations) {
                    // Each rotation has to stay a unit quaternion, since blending or multiplying
                    // without care would scale the limb.
                    ASSERT_NEAR(glm::length(q), 1.0f, 1e-4f) << t;
                }
                ASSERT_TRUE(std::isfinite(f.pose.vertical_offset)) << t;
                ASSERT_TRUE(std::isfinite(f.gaze_yaw) && std::isfinite(f.gaze_pitch)) << t;
                ASSERT_GE(f.eyelid, p.eyelid_rest - 1e-6f) << t;
                ASSERT_LE(f.eyelid, 1.0f + 1e-6f) << t;
                // Feet stay on the ground within a small margin; the jump and the run's
                // bridged steps may only leave it upwards.
                const float lowest = lowest_foot_height(p, f.pose) + f.pose.vertical_offset;
                // The default pose gives the reference height of the soles. It is compared with
                // the lowest foot after the frame's vertical offset is added.
                const float ground = lowest_foot_height(p, HumanPose{});
                if (clip.name == "jump" || clip.name == "run") {
                    // Only sinking is limited for these two clips, because both feet may be in the
                    // air.
                    ASSERT_GE(lowest, ground - 0.02f) << t;
                } else {
                    ASSERT_NEAR(lowest, ground, 0.02f) << t;
                }
            }
        }
    }
}

}  // namespace
}  // namespace core::base
