/*
 * Holds one recipe per clip, each mapping a time in seconds to a pose, a gaze and a blink. Most
 * start from breathing_pose and layer keyed curves over it: multiplying a joint's rotation keeps
 * the breathing, while assigning it replaces the breathing. rest_clip and gait_clip use poses that
 * are already grounded and say so, so that animate_human does not correct the height a second
 * time.
 */
#include "base/human_anim/clip_recipes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "base/human_anim/anim_math.h"
#include "base/human_anim/base_poses.h"
#include "base/human_anim/gait.h"
#include "base/human_anim/key_curve.h"

namespace core::base::human_anim {

namespace {

float blinks(float t, std::initializer_list<float> starts) {
    float w = 0.0f;
    for (const float t0 : starts) {
        // The maximum keeps overlapping blinks from adding up past fully closed; an empty list
        // gives open eyes.
        w = std::max(w, blink(t, t0));
    }
    return w;
}

void set_both(std::array<float, 2>& pair, float v) {
    pair = {v, v};
}

void set_hand(HumanPose& pose, std::size_t hand, float scale) {
    for (std::size_t k = 0; k < 5; ++k) {
        // Hand 0 fills slots 0 to 4 and hand 1 slots 5 to 9. This overwrites the finger drift from
        // breathing_pose.
        pose.fingers[5 * hand + k] = scale * kBaseFingers[k];
    }
}

void set_both_hands(HumanPose& pose, float scale) {
    set_hand(pose, 0, scale);
    set_hand(pose, 1, scale);
}

// Sets a side-mirrored pair: `make(sign)` with sign +1 for the left joint, −1 for the right.
template <typename Make>
void set_sides(HumanPose& pose, std::size_t left_joint, Make make) {
    // Relies on each right joint's index coming directly after its left one.
    pose.rotations[left_joint] = make(1.0f);
    pose.rotations[left_joint + 1] = make(-1.0f);
}

}  // namespace

// One blink starting at t0: it closes in 0.075 s and opens more slowly over 0.165 s. It is half
// closed 0.0375 s in and again at 0.1575 s, and outside those 0.24 s the result is 0.
float blink(float t, float t0) {
    const float s = t - t0;
    if (s < 0.0f || s > 0.24f) {
        return 0.0f;
    }
    if (s < 0.075f) {
        return ss(s / 0.075f);
    }
    return 1.0f - ss((s - 0.075f) / 0.165f);
}

// A pulse that rises from a over wa seconds and falls from b over wb seconds. Both widths must be
// non-zero, and b should not come before a + wa if the pulse is to reach 1. With a = 2 and wa =
// 0.5, time 2.25 gives 0.5 before the fall begins.
float window(float t, float a, float wa, float b, float wb) {
    return ss((t - a) / wa) * (1.0f - ss((t - b) / wb));
}

ClipOutput rest_clip(const HumanProportions& p) {
    ClipOutput out;
    out.pose = standing_pose(p);
    out.grounded = true;
    return out;
}

ClipOutput gait_clip(const HumanProportions& p, float t, bool run) {
    // Stride cycles per second. The loop is seamless only when the clip's length holds a whole
    // number of cycles: at 1.5 per second, 2 s holds 3.
    const float f = run ? 1.5f : 0.95f;
    GaitParams params;
    params.phase = kTwoPi * f * t;
    params.amount = 1.0f;
    params.run = run ? 1.0f : 0.0f;
    params.lean = run ? 0.16f : 0.03f;
    ClipOutput out;
    out.pose = gait_pose_grounded(p, params);
    out.grounded = true;
    out.gaze_yaw = 0.03f * std::sin(3.14159265f * t);
    out.gaze_pitch = -0.05f;
    out.blink = blink(t, 0.55f);
    return out;
}

ClipOutput idle_clip(const HumanProportions& p, float t) {
    static constexpr CurveKey kGlance[] = {
        {0, 0},         {1.4f, 0},     {1.6f, 0.32f}, {3.2f, 0.32f}, {3.45f, -0.12f},
        {5.4f, -0.12f}, {5.6f, 0.08f}, {7, 0.08f},    {7.4f, 0},     {8, 0}};
    static constexpr CurveKey kNod[] = {{0, 0},      {1.6f, 0},      {2.2f, 0.05f}, {3.4f, 0.05f},
                                        {4, -0.04f}, {5.5f, -0.04f}, {6.5f, 0},     {8, 0}};
    ClipOutput out;
    HumanPose& pose = out.pose;
    pose = breathing_pose(p, t);
    // One slow sway per 8 s, the span of the key curves here, so the sway meets itself at the
    // loop.
    const float cycle = kTwoPi * t / 8.0f;
    const float s = std::sin(cycle);
    pose.weight_shift = 0.009f * s;
    pose.rotations[joint::pelvis] = qz(0.014f * s);
    pose.rotations[joint::spine] =
        pose.rotations[joint::spine] * qz(-0.01f * s) * qy(0.03f * std::sin(cycle + 1.0f));
    // Only one knee softens at a time: the left while s is negative, the right while it is
    // positive, up to 0.1 radians.
    pose.rotations[joint::knee_l] = qx(0.03f + 0.07f * std::max(-s, 0.0f));
    pose.rotations[joint::knee_r] = qx(0.03f + 0.07f * std::max(s, 0.0f));
    // The head follows the eyes 0.22 s late.
    const float h = 0.75f * sample_keys(t - 0.22f, kGlance);
    pose.rotations[joint::head] =
        pose.rotations[joint::head] * qy(h) * qx(sample_keys(t, kNod)) * qz(-0.04f * s);
    // The eyes give back what the head has already turned. At 2.5 s the glance is 0.32 and the
    // head holds 0.24, leaving 0.08 for the eyes.
    out.gaze_yaw = sample_keys(t, kGlance) - h;
    out.gaze_pitch = 0.02f * std::sin(kTwoPi * t / 3.1f) - 0.02f;
    // The blinks at 1.55, 3.4 and 5.55 s fall on the quick glance changes.
    out.blink = blinks(t, {0.8f, 1.55f, 3.4f, 5.55f, 6.9f});
    return out;
}

ClipOutput jaw_clip(const HumanProportions& p, float t) {
    static constexpr CurveKey kJaw[] = {{0, 0},    {0.5f, 0},    {1, 0.07f}, {1.4f, 0.07f},
                                        {2, 0.3f}, {2.6f, 0.3f}, {3.4f, 0},  {4, 0}};
    ClipOutput out;
    out.pose = breathing_pose(p, t);
    // Opens slightly to 0.07, holds, then opens wide to 0.3 before closing.
    out.pose.jaw_open = sample_keys(t, kJaw);
    out.blink = blink(t, 3.6f);
    return out;
}

ClipOutput squat_clip(const HumanProportions& p, float t) {
    static constexpr CurveKey kDepth[] = {{0, 0},    {0.4f, 0}, {1.6f, 1},
                                          {2.4f, 1}, {3.6f, 0}, {4, 0}};
    ClipOutput out;
    HumanPose& pose = out.pose;
    pose = breathing_pose(p, t);
    const float d = sample_keys(t, kDepth);
    // Hip, knee and ankle share one depth, and their bends nearly cancel: -1.45 + 1.85 - 0.55 =
    // -0.15 at the bottom, so the feet stay almost flat. The recipe sets no body height of its
    // own.
    set_sides(pose, joint::hip_l, [&](float s) { return qx(-1.45f * d) * qz(s * 0.12f * d); });
    set_sides(pose, joint::knee_l, [&](float) { return qx(1.85f * d + 0.03f); });
    set_sides(pose, joint::ankle_l, [&](float) { return qx(-(0.55f * d + 0.03f)); });
    // At zero depth this is the standing arm angle, so the arms leave and return to the base
    // stance without a visible jump.
    const float a = p.arm_hang - 0.13f - 0.06f * d;
    set_sides(pose, joint::shoulder_l, [&](float s) { return qx(-1.35f * d) * qz(s * a); });
    set_sides(pose, joint::elbow_l, [&](float) { return qx(-(0.15f * d + 0.2f)); });
    set_both_hands(pose, 1.0f - 0.4f * d);
    pose.rotations[joint::spine] = pose.rotations[joint::spine] * qx(0.5f * d);
    // The head turns back 0.42 of the spine's 0.5 so that the face keeps looking ahead.
    pose.rotations[joint::head] = pose.rotations[joint::head] * qx(-0.42f * d);
    pose.jaw_open = 0.02f * d;
    out.gaze_pitch = 0.05f * d;
    out.blink = blinks(t, {0.5f, 2.9f});
    return out;
}

ClipOutput stretch_clip(const HumanProportions& p, float t) {
    static constexpr CurveKey kRaise[] = {{0, 0}, {0.4f, 0}, {1.4f, 1}, {4, 1}, {5, 0}, {6, 0}};
    static constexpr CurveKey kBend[] = {{0, 0},     {2, 0},     {2.6f, 1}, {2.9f, 1},
                                         {3.5f, -1}, {3.8f, -1}, {4.3f, 0}, {6, 0}};
    static constexpr CurveKey kYawn[] = {{0, 0},    {0.9f, 0}, {1.4f, 1},
                                         {1.9f, 1}, {2.4f, 0}, {6, 0}};
    ClipOutput out;
    HumanPose& pose = out.pose;
    pose = breathing_pose(p, t);
    // raise scales nearly everything below, so the side bends and the stretched hands fade away as
    // the arms come down.
    const float raise = sample_keys(t, kRaise);
    const float bend = sample_keys(t, kBend);
    const float yawn = sample_keys(t, kYawn);
    const float a = p.arm_hang - 0.13f + 0.3f * raise;
    set_sides(pose, joint::shoulder_l,
              [&](float s) { return qx(-p.stretch_raise * raise) * qz(s * a); });
    set_sides(pose, joint::elbow_l, [&](float) { return qx(-(0.2f - 0.08f * raise)); });
    set_both_hands(pose, 1.0f - 0.85f * raise);
    set_both(pose.finger_spread, 0.83f * raise + 0.12f);
    // The ankles turn most while the body is upright and return to 0 at a full bend to either
    // side.
    set_sides(pose, joint::ankle_l,
              [&](float) { return qx((1.0f - std::abs(bend)) * 0.2f * raise); });
    pose.rotations[joint::spine] =
        pose.rotations[joint::spine] * qz(0.24f * bend * raise) * qx(-0.07f * raise);
    // The pelvis tilts against the spine, which balances the side bend.
    pose.rotations[joint::pelvis] = qz(-0.05f * bend * raise);
    pose.rotations[joint::head] =
        pose.rotations[joint::head] * qx(0.12f * yawn - 0.18f * raise) * qz(0.12f * bend * raise);
    set_both(pose.brow_raise, 0.45f * yawn);
    pose.jaw_open = 0.32f * yawn;
    out.gaze_pitch = -0.05f * raise;
    // A strong yawn nearly closes the eyes; taking the maximum lets the later blink work without
    // adding to it.
    out.blink = std::max(0.85f * yawn, blink(t, 4.6f));
    return out;
}

ClipOutput face_clip(const HumanProportions& p, float t) {
    ClipOutput out;
    HumanPose& pose = out.pose;
    pose = breathing_pose(p, t);
    // Six expressions, one every two seconds. Each takes 0.5 s to appear, holds for 1 s and is
    // gone just as the next begins, so they do not mix.
    const float smile = window(t, 0.0f, 0.5f, 1.5f, 0.5f);
    const float surprise = window(t, 2.0f, 0.5f, 3.5f, 0.5f);
    const float frown = window(t, 4.0f, 0.5f, 5.5f, 0.5f);
    const float kiss = window(t, 6.0f, 0.5f, 7.5f, 0.5f);
    const float sad = window(t, 8.0f, 0.5f, 9.5f, 0.5f);
    const float smirk = window(t, 10.0f, 0.5f, 11.5f, 0.5f);
    // A signed mouth curve: sadness and frowning pull it below zero, down to -0.75 for a full sad
    // face.
    const float m = smile - 0.75f * sad - 0.3f * frown;
    // Element 0 is the left side and 1 the right, so the smirk lifts almost only the left corner.
    pose.smile = {m + 0.9f * smirk, m + 0.05f * smirk};
    const float r = surprise + 0.15f * smile + 0.25f * sad;
    pose.brow_raise = {r + 0.3f * smirk, r};
    pose.pucker = kiss + 0.45f * surprise;
    pose.brow_furrow = frown + 0.1f * sad;
    pose.brow_sad = sad + 0.35f * surprise;
    pose.jaw_open = 0.13f * surprise;
    pose.rotations[joint::head] = pose.rotations[joint::head] * qx(0.08f * sad - 0.05f * surprise) *
                                  qz(-0.06f * smirk) * qy(0.05f * smirk);
    out.gaze_pitch = 0.12f * sad;
    // Frowning narrows the eyes a little, and real blinks override that.
    out.blink = std::max(0.18f * frown, blinks(t, {1.6f, 5.2f, 9.0f, 11.2f}));
    return out;
}

ClipOutput hands_clip(const HumanProportions& p, float t) {
    // The curves share their key times so that the fingers change shape together: a full fist from
    // 1.5 s, index extended from 3.1 s, thumb extended from 4.7 s and a loose half curl from 6.4
    // s.
    static constexpr CurveKey kCurl[] = {{0, 0},        {0.8f, 0},     {1.5f, 1}, {2.5f, 1},
                                         {3.1f, 1},     {4.1f, 1},     {4.7f, 1}, {5.7f, 1},
                                         {6.4f, 0.45f}, {7.3f, 0.45f}, {8, 0}};
    static constexpr CurveKey kIndex[] = {{0, 0},       {0.8f, 0},    {1.5f, 1}, {2.5f, 1},
                                          {3.1f, 0},    {4.1f, 0},    {4.7f, 1}, {5.7f, 1},
                                          {6.4f, 0.3f}, {7.3f, 0.3f}, {8, 0}};
    static constexpr CurveKey kThumb[] = {{0, 0},        {0.8f, 0},     {1.5f, 1}, {2.5f, 1},
                                          {3.1f, 0.9f},  {4.1f, 0.9f},  {4.7f, 0}, {5.7f, 0},
                                          {6.4f, 0.25f}, {7.3f, 0.25f}, {8, 0}};
    static constexpr CurveKey kSpread[] = {{0, 1},       {0.8f, 1},    {1.5f, 0.1f}, {5.7f, 0.1f},
                                           {6.4f, 0.4f}, {7.3f, 0.4f}, {8, 1}};
    ClipOutput out;
    HumanPose& pose = out.pose;
    pose = breathing_pose(p, t);
    const float curl = sample_keys(t, kCurl);
    const float index = sample_keys(t, kIndex);
    const float thumb = sample_keys(t, kThumb);
    for (std::size_t hand = 0; hand < 2; ++hand) {
        // Within a hand the first three slots share the common curl, the fourth is the index
        // finger and the fifth the thumb.
        const std::size_t b = 5 * hand;
        pose.fingers[b] = curl;
        pose.fingers[b + 1] = curl;
        pose.fingers[b + 2] = curl;
        pose.fingers[b + 3] = index;
        pose.fingers[b + 4] = thumb;
    }
    set_both(pose.finger_spread, sample_keys(t, kSpread));
    const float a = p.arm_hang - 0.13f + 0.12f;
    // The arms are held forward with bent elbows for the whole clip, replacing the breathing
    // motion in those joints.
    set_sides(pose, joint::shoulder_l, [&](float s) { return qx(-0.3f) * qz(s * a); });
    set_sides(pose, joint::elbow_l, [&](float) { return qx(-1.4f); });
    pose.rotations[joint::head] = pose.rotations[joint::head] * qx(0.1f);
    out.gaze_pitch = 0.18f;
    out.blink = blinks(t, {1.1f, 5.0f});
    return out;
}

ClipOutput toes_clip(const HumanProportions& p, float t) {
    static constexpr CurveKey kA[] = {{0, 0.03f},   {0.5f, 0.03f}, {1.1f, -0.75f}, {1.7f, -0.75f},
                                      {2.4f, 0.6f}, {3.2f, 0.6f},  {3.8f, 0.03f},  {4, 0.03f}};
    static constexpr CurveKey kB[] = {{0, 0.04f},   {1.7f, 0.04f}, {2.4f, 0.5f},
                                      {3.2f, 0.5f}, {3.8f, 0.04f}, {4, 0.04f}};
    ClipOutput out;
    HumanPose& pose = out.pose;
    pose = breathing_pose(p, t);
    const float a = sample_keys(t, kA);
    const float b = sample_keys(t, kB);
    // Both feet get the same pair of values. The first swings to -0.75 while the second stays at
    // 0.04, then both turn positive together from 2.4 to 3.2 s.
    pose.toes = {a, b, a, b};
    pose.rotations[joint::head] = pose.rotations[joint::head] * qx(0.35f);
    out.gaze_pitch = 0.3f;
    out.blink = blink(t, 2.0f);
    return out;
}

ClipOutput look_clip(const HumanProportions& p, float t) {
    static constexpr CurveKey kYaw[] = {{0, 0},     {0.6f, 0},       {0.75f, 0.8f},
                                        {2, 0.8f},  {2.15f, -0.75f}, {3.5f, -0.75f},
                                        {3.65f, 0}, {5.6f, 0},       {6, 0}};
    static constexpr CurveKey kPitch[] = {{0, 0},         {3.5f, 0},      {3.65f, -0.35f},
                                          {4.5f, -0.35f}, {4.65f, 0.25f}, {5.5f, 0.25f},
                                          {5.65f, 0},     {6, 0}};
    ClipOutput out;
    HumanPose& pose = out.pose;
    pose = breathing_pose(p, t);
    // Eyes lead; the head follows 0.28 s later and the torso 0.45 s later.
    const float r = sample_keys(t - 0.28f, kYaw);
    const float pitch = sample_keys(t - 0.28f, kPitch);
    const float u = 0.25f * sample_keys(t - 0.45f, kYaw);
    pose.rotations[joint::spine] = pose.rotations[joint::spine] * qy(u);
    // Subtracting u keeps the spine and head together at 0.78 of the target. With yaw held at 0.8,
    // the spine gives 0.2, the head 0.424 and the eyes the remaining 0.176.
    pose.rotations[joint::head] =
        pose.rotations[joint::head] * qy(0.78f * r - u) * qx(0.7f * pitch);
    pose.rotations[joint::pelvis] = qy(0.05f * sample_keys(t - 0.6f, kYaw));
    // The clamp matters just after a turn starts: at 0.75 s the target is 0.8 while the head has
    // not moved, so the eyes stop at 0.6.
    out.gaze_yaw = std::clamp(sample_keys(t, kYaw) - 0.78f * r, -0.6f, 0.6f);
    out.gaze_pitch = std::clamp(sample_keys(t, kPitch) - 0.7f * pitch, -0.5f, 0.5f);
    out.blink = blinks(t, {0.72f, 2.12f, 4.62f});
    return out;
}

ClipOutput wave_clip(const HumanProportions& p, float t) {
    static constexpr CurveKey kRaise[] = {{0, 0},     {0.3f, 0}, {1.05f, 1},
                                          {3.55f, 1}, {4.3f, 0}, {4.5f, 0}};
    ClipOutput out;
    HumanPose& pose = out.pose;
    pose = breathing_pose(p, t);
    const float d = sample_keys(t, kRaise);
    // The raised arm angle follows how far this body can stretch: a stretch_raise of 2.6 gives
    // 1.95 and 2.4 gives 1.81.
    const float f = 1.95f - 0.7f * (2.6f - p.stretch_raise);
    const float g = p.arm_hang - 0.13f;
    // Blends from the hanging angle g to the raised angle f as d goes from 0 to 1.
    pose.rotations[joint::shoulder_r] = qx(-0.55f * d) * qz(-((f - g) * d + g));
    // About 1.7 waves per second, starting from the middle of a swing at 1 s.
    const float e = std::sin(10.681416f * (t - 1.0f));
    const float n = window(t, 0.95f, 0.3f, 3.3f, 0.3f);
    // A lower raised arm is made up by more elbow bend: at d = 1 the two angles always sum to 3.1.
    // The factors d and n keep the waving to the time the arm is up.
    pose.rotations[joint::elbow_r] = qz(-0.42f * d * e * n) * qx(-((2.9f - f) * d + 0.2f));
    constexpr float kOpen[4] = {0.4f, 0.36f, 0.3f, 0.24f};
    constexpr float kFloor[4] = {0.06f, 0.05f, 0.05f, 0.04f};
    for (std::size_t k = 0; k < 4; ++k) {
        // Raising the arm opens the hand until only the small kFloor curl remains.
        pose.fingers[5 + k] = (1.0f - d) * kOpen[k] + kFloor[k];
    }
    pose.fingers[9] = 0.16f * (1.0f - d) + 0.06f;
    pose.finger_spread[1] = 0.83f * d + 0.12f;
    pose.rotations[joint::spine] = pose.rotations[joint::spine] * qz(0.035f * d) * qy(-0.06f * d);
    pose.rotations[joint::head] =
        pose.rotations[joint::head] * qy(-0.16f * d) * qz(-0.07f * d) * qx(-0.03f * d);
    set_both(pose.smile, 0.8f * d);
    set_both(pose.brow_raise, 0.3f * d);
    out.gaze_yaw = -0.08f * d;
    out.blink = blinks(t, {0.7f, 2.6f, 4.2f});
    return out;
}

ClipOutput talk_clip(const HumanProportions& p, float t) {
    static constexpr CurveKey kGesture[] = {{0, 0},    {2, 0},    {2.4f, 1},
                                            {3.6f, 1}, {4.2f, 0}, {6, 0}};
    static constexpr CurveKey kGazeYaw[] = {{0, 0},        {1.2f, 0},      {1.3f, 0.12f},
                                            {2.5f, 0.12f}, {2.6f, -0.05f}, {4.5f, -0.05f},
                                            {4.6f, 0.04f}, {6, 0}};
    struct Phrase {
        float start;
        float end;
    };
    // Spoken stretches in seconds. The shortest gap is 0.3 s, longer than the 0.1 s release below,
    // so the mouth comes to rest between phrases.
    constexpr Phrase kPhrases[] = {
        {0.2f, 1.0f}, {1.3f, 1.9f}, {2.3f, 3.5f}, {4.0f, 4.5f}, {4.8f, 5.6f}};
    ClipOutput out;
    HumanPose& pose = out.pose;
    pose = breathing_pose(p, t);

    float speech = 0.0f;
    for (const Phrase& ph : kPhrases) {
        speech = std::max(speech, window(t, ph.start, 0.08f, ph.end, 0.1f));
    }
    // Roughly 4.3 syllables per second. The inner sine shifts the phase by up to 0.6 radians each
    // way so that the rhythm is uneven, and the result stays between 0 and 1.
    const float syllable = 0.5f - 0.5f * std::cos(0.6f * std::sin(6.9115043f * t) + 27.017698f * t);
    pose.jaw_open =
        speech * (0.025f + 0.1f * syllable * (0.6f + 0.4f * std::abs(std::sin(4.3982296f * t))));
    // Only the positive half of the sine rounds the lips, and squaring it makes the rounding
    // brief.
    const float round = std::max(std::sin(5.6548667f * t + 1.0f), 0.0f);
    pose.pucker = 0.45f * speech * round * round;

    const float h = sample_keys(t, kGesture);
    // With no gesture this is the plain hanging arm; the gesture lifts and swings only the right
    // arm.
    pose.rotations[joint::shoulder_r] = qx(-0.38f * h) * qz(-(0.08f * h + p.arm_hang - 0.13f));
    pose.rotations[joint::elbow_r] =
        qy(0.5f * h) * qx(-(1.05f * h + 0.2f + 0.1f * h * std::sin(8.16814f * t)));
    set_hand(pose, 1, 1.0f - 0.6f * h);
    pose.finger_spread[1] = 0.58f * h + 0.12f;
    pose.rotations[joint::spine] = pose.rotations[joint::spine] * qy(-0.05f * h);

    // The brows rise during the third phrase, together with the hand gesture.
    const float flash = window(t, 2.3f, 0.3f, 3.3f, 0.4f);
    set_both(pose.brow_raise, 0.1f * speech + 0.55f * flash);
    set_both(pose.smile, 0.12f + 0.25f * ss((t - 5.4f) / 0.4f));
    // The quick nod is scaled by speech and stops in the pauses, while the slow turn and tilt
    // continue.
    pose.rotations[joint::head] = pose.rotations[joint::head] *
                                  qx(0.04f * flash + 0.05f * speech * std::sin(5.0265484f * t)) *
                                  qy(0.13f * std::sin(kTwoPi * t / 6.0f)) *
                                  qz(0.03f * std::sin(2.5132742f * t));
    out.gaze_yaw = sample_keys(t, kGazeYaw);
    out.gaze_pitch = -0.02f;
    out.blink = blinks(t, {1.25f, 3.85f, 5.5f});
    return out;
}

}  // namespace core::base::human_anim
