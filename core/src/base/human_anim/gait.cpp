/*
 * Builds a walking or running pose from periodic joint-angle curves and finds how high the body
 * must sit over its feet. The phase picks a point on each curve, `run` mixes the walk and run
 * values, and `amount` scales the motion. A grounded pose takes its height from
 * smoothed_ground_offset, which calls back into gait_pose for nearby phases with grounding off;
 * that flag is what stops the recursion. Running also replaces part of each half cycle with a
 * bridging curve, built from the heights on either side.
 */
#include "base/human_anim/gait.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/human_anim/anim_math.h"
#include "base/human_anim/skeleton.h"

namespace core::base {

using namespace human_anim;

namespace {

constexpr float kDegToRad = 0.0174532924f;

using GaitCurve = std::array<float, 16>;

// Joint angles in degrees over one cycle, flexion positive; sample 0 is the left leg's phase 0.
constexpr GaitCurve kHipWalk{28, 26, 22, 15, 8, 1, -4, -8, -10, -9, -3, 8, 20, 28, 32, 31};
constexpr GaitCurve kHipRun{30, 23, 13, 4, -6, -13, -16, -12, 0, 16, 30, 40, 45, 45, 40, 34};
constexpr GaitCurve kKneeWalk{6, 12, 18, 17, 12, 8, 6, 8, 14, 28, 46, 62, 66, 50, 26, 11};
constexpr GaitCurve kKneeRun{18, 36, 48, 42, 28, 24, 38, 70, 100, 112, 100, 80, 58, 38, 24, 18};
constexpr GaitCurve kAnkleWalk{0, -5, -2, 3, 7, 10, 12, 8, -4, -14, -18, -8, 0, 3, 4, 3};
constexpr GaitCurve kAnkleRun{5, 12, 20, 14, -10, -20, -22, -12, 0, 6, 4, 2, 0, 0, 2, 4};

// Cyclic Catmull-Rom sample at cycle fraction u in [0, 1).
float sample_cycle(const GaitCurve& curve, float u) {
    // Each curve sample covers 1/16 of a cycle: u = 0.53 gives x = 8.48, so the result lies
    // between samples 8 and 9, with 7 and 10 shaping the bend.
    const float x = 16.0f * u;
    const float fl = std::floor(x);
    const float f = x - fl;
    const int i = static_cast<int>(fl);
    // The second modulo lifts negative indices: -1 becomes 15, so the spline passes the cycle's
    // end without a seam.
    auto at = [&](int k) { return curve[static_cast<std::size_t>(((k % 16) + 16) % 16)]; };
    const float p0 = at(i - 1);
    const float p1 = at(i);
    const float p2 = at(i + 1);
    const float p3 = at(i + 2);
    return 0.5f * (2.0f * p1 + (p2 - p0) * f + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * f * f +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * f * f * f);
}

// Both curves are read at the same u before mixing, so events at different points, such as peak
// knee flexion at sample 12 walking and 9 running, cross-fade rather than slide.
float blended(const GaitCurve& walk, const GaitCurve& run, float u, float r) {
    const float w = sample_cycle(walk, u);
    return w + (sample_cycle(run, u) - w) * r;
}

// Height of the feet for an ungrounded gait pose at another phase.
float height_at_phase(const HumanProportions& p, const GaitParams& params, float phase) {
    GaitParams shifted = params;
    shifted.phase = phase;
    return smoothed_ground_offset(p, shifted, gait_pose(p, shifted, false));
}

float toe_pulse(float u, float centre, float width, float a) {
    // Distance is measured around the cycle: u = 0.02 is 0.14 from a centre of 0.88, not 0.86. The
    // pulse is `a` at the centre and zero from `width` outwards.
    const float dist = std::abs(frac(u - centre + 0.5f) - 0.5f);
    return a * smoothstep(clamp01(1.0f - dist / width));
}

}  // namespace

HumanPose gait_pose(const HumanProportions& p, const GaitParams& params, bool grounded) {
    const float a = clamp01(params.amount);
    const float r = clamp01(params.run);
    const float phi = params.phase;

    HumanPose pose;
    pose.toes.fill(0.0f);
    pose.fingers.fill(0.0f);
    pose.finger_spread.fill(0.0f);

    const float sphi = std::sin(phi);
    const float cphi = std::cos(phi);
    const float sway = (0.05f - 0.015f * r) * a * sphi;
    // The twist factors for pelvis, spine and head are -1, 1.6 and -0.6, which sum to zero;
    // changing one alone upsets that balance.
    const float twist = (0.07f + 0.04f * r) * a * cphi;
    pose.rotations[joint::pelvis] = qz(sway) * qy(-twist);
    pose.rotations[joint::spine] = qy(1.6f * twist) * qz(-0.5f * sway) * qx(params.lean);
    pose.rotations[joint::head] = qy(-0.6f * twist) * qz(0.4f * sway) * qx(-0.6f * params.lean);
    pose.weight_shift = (0.012f - 0.004f * r) * a * sphi;

    const float cycle = phi / kTwoPi;
    for (std::size_t side = 0; side < 2; ++side) {
        const float sign = side == 0 ? 1.0f : -1.0f;
        // The right leg reads the same curves half a cycle later: at phase 0 the left uses u = 0
        // and the right u = 0.5.
        const float u = frac(cycle + 0.5f * static_cast<float>(side));
        const float h = blended(kHipWalk, kHipRun, u, r);
        const float k = blended(kKneeWalk, kKneeRun, u, r);
        const float n = blended(kAnkleWalk, kAnkleRun, u, r);
        // Keeps a slight 0.03 rad knee bend when standing still, fading out at full gait. The
        // ankle takes the opposite angle so the bend does not tip the foot.
        const float c = 0.03f * (1.0f - a);
        pose.rotations[joint::hip_l + side] = qx(-a * h * kDegToRad);
        pose.rotations[joint::knee_l + side] = qx(a * k * kDegToRad + c);
        pose.rotations[joint::ankle_l + side] = qx(-a * n * kDegToRad - c);

        // The arm swings against its own leg.
        const float hang = (1.0f - 0.6f * r * a) * (p.arm_hang - 0.13f * (1.0f - r));
        // Hip angle about a mid-value of 7 degrees walking or 14 running. At u = 0 in a full walk
        // the hip is at 28, so drive is 21 degrees, about 0.37 rad.
        const float drive = (h - 7.0f * (1.0f + r)) * kDegToRad * a;
        const float swing = -(0.7f + 0.3f * r) * drive;
        pose.rotations[joint::shoulder_l + side] = qx(-swing) * qz(sign * hang);
        // The elbow bends more as the leg goes back: at full amount it reaches at most 0.28 rad
        // walking and 1.03 running.
        const float e = (std::clamp(-drive / (0.4f + 0.35f * r), -1.0f, 1.0f) * 0.5f + 0.5f) *
                            (0.1f + 0.5f * r) * a +
                        0.18f + 0.25f * r * a;
        pose.rotations[joint::elbow_l + side] = qx(-e);

        const float curl = toe_pulse(u, 0.88f - 0.18f * r, 0.14f, a);
        const float extend = toe_pulse(u, 0.55f - 0.18f * r, 0.075f - 0.02f * r, a);
        pose.toes[2 * side] = 0.2f * curl - 0.95f * extend;
        pose.toes[2 * side + 1] = 0.18f * curl + 0.04f;
    }

    // This weight clenches the hands and, further down, also sets how much of the running bridge
    // is used.
    const float o = std::min(a * r, 1.0f);
    const float d = (0.06f - 0.06f * r) * a;
    constexpr std::array<float, 4> kClenched{0.8f, 0.74f, 0.66f, 0.56f};
    for (std::size_t hand = 0; hand < 2; ++hand) {
        for (std::size_t f = 0; f < 4; ++f) {
            const float relaxed = kBaseFingers[f] + d;
            pose.fingers[5 * hand + f] = relaxed + (kClenched[f] - relaxed) * o;
        }
        const float thumb = kBaseFingers[4] + d;
        pose.fingers[5 * hand + 4] = thumb + (0.42f - thumb) * o;
        pose.finger_spread[hand] = 0.12f - 0.02f * o;
    }

    pose.vertical_offset = 0.0f;
    if (!grounded) {
        return pose;
    }

    const float v = smoothed_ground_offset(p, params, pose);
    if (o == 0.0f) {
        // Walking keeps the smoothed contact; only running bridges the step.
        pose.vertical_offset = v;
        return pose;
    }
    // Left and right steps share one bridge, so the position is taken within a half cycle. For
    // example, cycle 0.88 gives w = 0.38, b = 0.12 and s = 0.5, with the bridge running from cycle
    // 0.76 to 1.0.
    const float w = std::fmod(frac(cycle), 0.5f);
    float bridged = v;
    if (w > 0.26f) {
        const float b = w - 0.26f;
        const float s = b / 0.24f;
        const float phase_a = phi - kTwoPi * b;
        const float phase_b = phi + kTwoPi * (0.5f - w);
        const float start = height_at_phase(p, params, phase_a);
        const float end = height_at_phase(p, params, phase_b);
        const float before = height_at_phase(p, params, phase_a - 0.01f);
        const float after = height_at_phase(p, params, phase_b + 0.01f);
        // Slopes are measured just outside the window so the bridge joins the smoothed height
        // without a kink at its start. The end slope is capped at zero, so the body arrives level
        // or falling.
        const float slope_a = (start - before) / 0.01f;
        const float slope_b = std::min((after - end) / 0.01f, 0.0f);
        constexpr float kWindow = 1.5079646f;  // 0.24 of a cycle, in radians
        const float s2 = s * s;
        const float s3 = s2 * s;
        // Cubic Hermite curve; kWindow turns the slopes from per radian to per unit of s.
        bridged = (2.0f * s3 - 3.0f * s2 + 1.0f) * start +
                  (s3 - 2.0f * s2 + s) * kWindow * slope_a + (-2.0f * s3 + 3.0f * s2) * end +
                  (s3 - s2) * kWindow * slope_b;
    }
    pose.vertical_offset = v + o * (bridged - v);
    return pose;
}

HumanPose gait_pose_grounded(const HumanProportions& p, const GaitParams& params) {
    return gait_pose(p, params, true);
}

float smoothed_ground_offset(const HumanProportions& p, const GaitParams& params,
                             const HumanPose& pose) {
    // Smoothing reach grows from 0.07 walking to 0.08 running and scales with `amount`, using the
    // same limits as the clamps in gait_pose.
    const float spread = params.run > 1.0f ? 0.08f : 0.07f + 0.01f * std::max(params.run, 0.0f);
    const float d = std::min(std::max(params.amount, 0.0f), 1.0f) * spread;
    if (d < 1e-4f) {
        return ground_offset(p, pose);
    }
    float sum = 0.0f;
    float weights = 0.0f;
    // Nine phases with bell-shaped weights, reaching 2.4 d each way: about 0.17 rad in a full
    // walk. `pose` plays no part here, so edits a caller made to it do not affect the average.
    for (int g = -4; g <= 4; ++g) {
        const float gf = static_cast<float>(g);
        const float weight = std::exp(-0.18f * gf * gf);
        GaitParams shifted = params;
        shifted.phase = params.phase + 0.6f * gf * d;
        sum += weight * ground_offset(p, gait_pose(p, shifted, false));
        weights += weight;
    }
    return sum / weights;
}

}  // namespace core::base
