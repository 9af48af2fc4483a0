/*
 * Plays a standing jump by sampling keyed joint curves, then working out the body's height
 * separately. jump_pose layers the curves over the breathing pose and leaves the height at zero.
 * jump_clip adds it: on the ground it follows the feet, and in flight it follows an arc between
 * the two contact poses, which it gets by calling jump_pose again at take-off and landing.
 */
#include <algorithm>
#include <cmath>

#include "base/human_anim/anim_math.h"
#include "base/human_anim/base_poses.h"
#include "base/human_anim/clip_recipes.h"
#include "base/human_anim/key_curve.h"
#include "base/human_anim/skeleton.h"

namespace core::base::human_anim {

namespace {

// The curves below have their own keys at 0.88 and 1.34, and the flight length 0.46 is written out
// in jump_clip; retiming the jump means changing all of them.
constexpr float kTakeOff = 0.88f;
constexpr float kLanding = 1.34f;

// Keys are time and value in ascending time. Each curve ends at 2.4, the clip's length in
// HUMAN_CLIPS, on its starting value, so the loop closes.
constexpr CurveKey kSpine[] = {{0, 0},          {0.3f, 0},      {0.7f, 0.45f}, {0.88f, 0.02f},
                               {1.11f, -0.02f}, {1.34f, 0.08f}, {1.48f, 0.4f}, {1.62f, 0.35f},
                               {2.1f, 0.02f},   {2.4f, 0}};
constexpr CurveKey kHip[] = {{0, 0},         {0.3f, 0},      {0.7f, 1},     {0.88f, -0.1f},
                             {1, 0.35f},     {1.11f, 0.55f}, {1.3f, 0.35f}, {1.34f, 0.3f},
                             {1.48f, 0.95f}, {1.62f, 0.85f}, {2.1f, 0.04f}, {2.4f, 0}};
constexpr CurveKey kKnee[] = {{0, 0.03f},     {0.3f, 0.03f}, {0.7f, 1.6f},  {0.88f, 0.04f},
                              {1, 0.7f},      {1.11f, 1},    {1.3f, 0.45f}, {1.34f, 0.35f},
                              {1.48f, 1.45f}, {1.62f, 1.3f}, {2.1f, 0.05f}, {2.4f, 0.03f}};
constexpr CurveKey kAnkle[] = {{0, 0.03f},     {0.3f, 0.03f}, {0.7f, 0.55f},  {0.88f, -0.7f},
                               {1, -0.45f},    {1.3f, -0.3f}, {1.34f, -0.1f}, {1.48f, 0.5f},
                               {1.62f, 0.45f}, {2.1f, 0.04f}, {2.4f, 0.03f}};
constexpr CurveKey kArm[] = {{0, 0},        {0.3f, 0},     {0.7f, -0.95f}, {0.88f, 2.3f},
                             {1.11f, 2.5f}, {1.34f, 1.3f}, {1.48f, 0.9f},  {1.62f, 0.8f},
                             {2.1f, 0.08f}, {2.4f, 0}};
constexpr CurveKey kElbow[] = {{0, 0.2f},      {0.7f, 0.35f},  {0.88f, 0.25f}, {1.11f, 0.15f},
                               {1.34f, 0.35f}, {1.48f, 0.55f}, {2.1f, 0.22f},  {2.4f, 0.2f}};
constexpr CurveKey kToe[] = {{0, 0.03f},     {0.7f, 0.03f},  {0.85f, -0.75f},
                             {0.88f, -0.5f}, {1, 0.25f},     {1.3f, 0.2f},
                             {1.34f, -0.2f}, {1.48f, 0.03f}, {2.4f, 0.03f}};

}  // namespace

HumanPose jump_pose(const HumanProportions& p, float t) {
    HumanPose pose = breathing_pose(p, t);
    const float spine = sample_keys(t, kSpine);
    pose.rotations[joint::spine] = pose.rotations[joint::spine] * qx(spine);
    // Replaces the breathing head: the chin tucks briefly in flight.
    pose.rotations[joint::head] =
        qx(-0.6f * spine - 0.12f * ss((t - 0.88f) / 0.23f) * (1.0f - ss((t - 1.11f) / 0.23f)));

    const float hip = sample_keys(t, kHip);
    const float knee = sample_keys(t, kKnee);
    const float ankle = sample_keys(t, kAnkle);
    const float elbow = sample_keys(t, kElbow);
    // The arm keys peak at 2.5, so the limit of 2.3 trims variant 0 while variant 1, at 2.6, gets
    // the full raise.
    const float raise = std::min(sample_keys(t, kArm), p.stretch_raise);
    const float c = 0.05f * ss((t - 0.7f) / 0.18f);
    const float hang = p.arm_hang - 0.13f + c;
    for (std::size_t side = 0; side < 2; ++side) {
        const float s = side == 0 ? 1.0f : -1.0f;
        pose.rotations[joint::hip_l + side] = qx(-hip);
        pose.rotations[joint::knee_l + side] = qx(knee);
        pose.rotations[joint::ankle_l + side] = qx(-ankle);
        pose.rotations[joint::elbow_l + side] = qx(-elbow);
        pose.rotations[joint::shoulder_l + side] = qx(-raise) * qz(s * hang);
    }

    // Hands open from 0.75 to 0.88 and close again from 1.2 to 1.6. Fully open, the little
    // finger's curl drops from 0.5 to 0.15 and the spread reaches 0.8.
    const float k = window(t, 0.75f, 0.13f, 1.2f, 0.4f);
    for (std::size_t f = 0; f < 10; ++f) {
        pose.fingers[f] = (1.0f - 0.7f * k) * kBaseFingers[f % 5];
    }
    pose.finger_spread = {0.68f * k + 0.12f, 0.68f * k + 0.12f};
    const float toe = sample_keys(t, kToe);
    // The second toe value follows curling only: a toe of -0.75 still gives 0.04, while 0.25 gives
    // 0.09.
    const float toe_b = 0.2f * std::max(toe, 0.0f) + 0.04f;
    pose.toes = {toe, toe_b, toe, toe_b};
    const float brow = 0.35f * window(t, 0.8f, 0.2f, 1.2f, 0.3f);
    pose.brow_raise = {brow, brow};
    pose.jaw_open = 0.05f * window(t, 0.6f, 0.25f, 1.0f, 0.3f);
    pose.vertical_offset = 0.0f;
    return pose;
}

ClipOutput jump_clip(const HumanProportions& p, float t) {
    ClipOutput out;
    out.pose = jump_pose(p, t);
    out.grounded = true;
    // At either contact time the arc would equal the plain ground offset, so the height does not
    // jump when the branch changes.
    if (t > kTakeOff && t < kLanding) {
        // A parabola above the line between the take-off and landing contacts.
        const float w = (t - kTakeOff) / 0.46f;
        const float g0 = ground_offset(p, jump_pose(p, kTakeOff));
        const float g1 = ground_offset(p, jump_pose(p, kLanding));
        // Halfway, at t = 1.11, w is 0.5 and the body is 0.26 above the line from g0 to g1.
        out.pose.vertical_offset = 1.04f * w * (1.0f - w) + g0 + (g1 - g0) * w;
    } else {
        out.pose.vertical_offset = ground_offset(p, out.pose);
    }
    // The gaze pitch eases in between 0.3 and 0.7, during the crouch, and is released from 0.88 to
    // 1.1.
    out.gaze_pitch = -0.1f * ss((t - 0.3f) / 0.4f) * (1.0f - ss((t - 0.88f) / 0.22f));
    out.blink = std::max(blink(t, 0.2f), blink(t, 1.7f));
    return out;
}

}  // namespace core::base::human_anim
