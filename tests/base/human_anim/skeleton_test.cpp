/*
 * Checks how body proportions and joint rotations become bone matrices. posed_world_matrices
 * places the bones of a pose, bind_matrices places them in the rest shape, and skin_matrices
 * carries points from the rest shape to the pose. The rest limbs are splayed while a pose without
 * rotations hangs them straight down, so these two shapes differ. The last tests use the posed
 * legs to find the lowest foot point and the offset that brings it back to the ground.
 */
#include "base/human_anim/skeleton.h"

#include <cmath>

#include <gtest/gtest.h>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "base/human_anim/anim_math.h"
#include "base/human_anim/human_proportions.h"
#include "base/human_anim/rest_landmarks.h"

namespace core::base {
namespace {

using human_anim::qx;
using human_anim::qy;
using human_anim::qz;

constexpr float kEps = 1e-5f;

void expect_near(const glm::vec3& actual, const glm::vec3& expected, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

glm::vec3 origin_of(const glm::mat4& m) {
    // GLM stores matrices by column, and column 3 holds the translation.
    return glm::vec3(m[3]);
}

glm::vec3 map_point(const glm::mat4& m, const glm::vec3& v) {
    // The w of 1 makes the translation apply; with 0 the vector would only be turned.
    return glm::vec3(m * glm::vec4(v, 1.0f));
}

// A pose with every joint turned, so that chains compose several rotations.
HumanPose bent_pose() {
    HumanPose pose;
    // Left and right get different turns, so swapped sides or a wrong multiplication order would
    // show up.
    pose.rotations[joint::hip_l] = qx(-0.7f) * qz(0.2f);
    pose.rotations[joint::hip_r] = qx(0.3f);
    pose.rotations[joint::knee_l] = qx(1.1f);
    pose.rotations[joint::knee_r] = qx(0.4f);
    pose.rotations[joint::ankle_l] = qx(-0.3f);
    pose.rotations[joint::ankle_r] = qx(0.2f) * qy(0.1f);
    pose.rotations[joint::shoulder_l] = qx(-1.2f) * qz(0.4f);
    pose.rotations[joint::shoulder_r] = qz(-2.8f);
    pose.rotations[joint::elbow_l] = qx(-0.9f);
    pose.rotations[joint::elbow_r] = qy(0.5f);
    pose.rotations[joint::pelvis] = qz(0.1f) * qy(0.2f);
    pose.rotations[joint::spine] = qx(0.25f) * qz(-0.1f);
    pose.rotations[joint::head] = qy(0.6f) * qx(0.2f);
    pose.jaw_open = 0.3f;
    return pose;
}

TEST(HumanSkeletonTest, ReferencePoseHangsEveryLimbStraightDown) {
    const HumanProportions p = human_proportions(false);
    const BoneMatrices w = posed_world_matrices(p, HumanPose{}, glm::mat4(1.0f), 0.0f);
    for (std::size_t i = 0; i < bone::count; ++i) {
        SCOPED_TRACE(i);
        // Columns 0 to 2 must be those of an identity. Column 3 is the position, which differs
        // from bone to bone and is checked below.
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 4; ++r) {
                EXPECT_NEAR(w[i][c][r], c == r ? 1.0f : 0.0f, kEps);
            }
        }
    }
    // The left side is +x. The knee sits one thigh length, 0.405627, below the hip, and the ankle
    // another 0.406826 below that.
    expect_near(origin_of(w[bone::knee_l]), {0.106557f, -0.405627f, 0.0f});
    expect_near(origin_of(w[bone::knee_r]), {-0.106557f, -0.405627f, 0.0f});
    expect_near(origin_of(w[bone::elbow_l]), {0.214381f, 0.192413f, -0.015514f});
    expect_near(origin_of(w[bone::ankle_r]), {-0.106557f, -0.405627f - 0.406826f, 0.0f});
    // The jaw pivot has no sideways component.
    expect_near(origin_of(w[bone::jaw]), {0.0f, p.jaw_y, p.jaw_z});
}

TEST(HumanSkeletonTest, BindMatricesPlaceTheRestLandmarks) {
    for (const bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        const HumanProportions p = human_proportions(variant);
        const BoneMatrices b = bind_matrices(p);
        const auto lm = rest_landmarks(p);
        expect_near(origin_of(b[bone::hip_l]), glm::vec3(lm[0]));
        expect_near(origin_of(b[bone::knee_l]), glm::vec3(lm[1]));
        expect_near(origin_of(b[bone::ankle_l]), glm::vec3(lm[2]));
        expect_near(origin_of(b[bone::shoulder_l]), glm::vec3(lm[4]));
        expect_near(origin_of(b[bone::elbow_l]), glm::vec3(lm[5]));
        // The wrist lies along the rest forearm's -y axis.
        expect_near(map_point(b[bone::elbow_l], {0.0f, -p.forearm_length, 0.0f}), glm::vec3(lm[6]));
        // Right side mirrors x.
        const glm::vec3 knee_r = origin_of(b[bone::knee_r]);
        expect_near(knee_r, {-lm[1].x, lm[1].y, lm[1].z});
        // The landmarks are four-component values, and w carries an extra number that is not part
        // of the position: set for the head entry, zero for the hip.
        EXPECT_EQ(lm[8].w, p.head_landmark_w);
        EXPECT_EQ(lm[0].w, 0.0f);
    }
}

TEST(HumanSkeletonTest, SkinningMovesRestJointsToTheirPosedPlaces) {
    const HumanProportions p = human_proportions(false);
    // The root both moves and turns, so applying it twice, or leaving it out, would change the
    // result.
    const glm::mat4 root =
        human_anim::translation(0.3f, 1.0f, -2.0f) * human_anim::rotation(qy(0.8f));
    for (const HumanPose& pose : {HumanPose{}, bent_pose()}) {
        const BoneMatrices w = posed_world_matrices(p, pose, root, pose.jaw_open);
        const BoneMatrices s = skin_matrices(p, pose, root);
        const BoneMatrices b = bind_matrices(p);
        // A point fixed in a bone's rest frame lands at the same point of its posed frame.
        const glm::vec3 local(0.02f, -0.1f, 0.05f);
        for (std::size_t i = 0; i < bone::count; ++i) {
            SCOPED_TRACE(i);
            // This is the defining rule of skinning: skin times bind equals world. The offset
            // local point lets errors in rotation appear as well as errors in position.
            expect_near(map_point(s[i], map_point(b[i], local)), map_point(w[i], local));
        }
        // Bones with an identity rest matrix skin by their world matrix.
        for (const std::size_t i : {bone::root, bone::spine, bone::clavicle_l}) {
            for (int c = 0; c < 4; ++c) {
                for (int r = 0; r < 4; ++r) {
                    EXPECT_NEAR(s[i][c][r], w[i][c][r], kEps);
                }
            }
        }
    }
}

TEST(HumanSkeletonTest, ReferenceSkinStraightensTheSplayedLimbs) {
    const HumanProportions p = human_proportions(false);
    const BoneMatrices s = skin_matrices(p, HumanPose{}, glm::mat4(1.0f));
    const auto lm = rest_landmarks(p);
    // The rest ankle (splayed outward) is carried straight under the hip.
    expect_near(map_point(s[bone::knee_l], glm::vec3(lm[2])),
                {p.hip_half_width, -p.thigh_length - p.shin_length, 0.0f});
    // This entry is the sine of a turn about z. It is not zero, so skinning changes the rest shape
    // even when the pose holds no rotations.
    EXPECT_GT(std::abs(s[bone::hip_l][0][1]), 0.01f);
}

TEST(HumanSkeletonTest, JawFollowsTheHeadAndAddsItsOwnTurn) {
    const HumanProportions p = human_proportions(true);
    HumanPose pose;
    pose.rotations[joint::head] = qy(0.7f);
    const BoneMatrices open = posed_world_matrices(p, pose, glm::mat4(1.0f), 0.4f);
    const BoneMatrices shut = posed_world_matrices(p, pose, glm::mat4(1.0f), 0.0f);
    // The head turns about the neck, so the jaw pivot is given relative to the neck before the
    // head matrix is applied.
    const glm::vec3 offset(0.0f, p.jaw_y - p.neck_y, p.jaw_z - p.neck_z);
    expect_near(origin_of(open[bone::jaw]), map_point(open[bone::head], offset));
    // Opening turns the jaw about its own x axis only: its x axis stays the head's.
    expect_near(glm::vec3(open[bone::jaw][0]), glm::vec3(shut[bone::jaw][0]));
    // Both vectors have unit length, so their dot product is the cosine of the angle between them,
    // here the opening of 0.4 rad.
    EXPECT_NEAR(glm::dot(glm::vec3(open[bone::jaw][1]), glm::vec3(shut[bone::jaw][1])),
                std::cos(0.4f), kEps);
}

TEST(HumanSkeletonTest, PosedSpinePivotsAtThePelvisDrop) {
    HumanProportions p = human_proportions(false);
    p.pelvis_drop = 0.1f;
    HumanPose pose;
    pose.rotations[joint::spine] = qx(0.5f);
    const BoneMatrices w = posed_world_matrices(p, pose, glm::mat4(1.0f), 0.0f);
    // A pivot is the one height on this axis that the turn leaves in place, so the point at -0.1
    // must map to itself.
    expect_near(map_point(w[bone::spine], {0.0f, -0.1f, 0.0f}), {0.0f, -0.1f, 0.0f});
    // The hip sits at the dropped pelvis but does not turn with the spine.
    expect_near(origin_of(w[bone::hip_l]), {p.hip_half_width, -0.1f, 0.0f});
}

TEST(HumanSkeletonTest, ClavicleCorrectionStartsPastPointNineAndSaturates) {
    const HumanProportions p = human_proportions(false);
    struct Case {
        glm::quat shoulder;
        float side;
        float angle;  // expected turn about z
    };
    // The correction depends on the total shoulder angle, whatever its axis. It is zero up to 0.9
    // rad, rises by smoothstep and stays at 0.22 from 2.6 on, with the sign taken from the side.
    // At 1.75 the ramp is at (1.75 - 0.9) / 1.7 = 0.5, which gives 0.11.
    const Case cases[] = {
        {human_anim::kIdentityQuat, 1.0f, 0.0f},
        {qz(0.9f), 1.0f, 0.0f},
        {qx(-0.899f) * qz(0.0f), -1.0f, 0.0f},
        {qz(2.6f), 1.0f, 0.22f},
        {qx(-3.1f), -1.0f, -0.22f},
        // θ = 1.75: halfway, smoothstep(0.5) = 0.5.
        {qz(1.75f), 1.0f, 0.11f},
    };
    for (const Case& c : cases) {
        const glm::mat4 m = clavicle_correction(p, c.shoulder, c.side);
        EXPECT_NEAR(m[0][1], std::sin(c.angle), 1e-4f);
        EXPECT_NEAR(m[0][0], std::cos(c.angle), 1e-4f);
        // The turn is about this point and not the origin, so it must stay fixed whatever the
        // angle.
        const glm::vec3 pivot(c.side * 0.025f, p.shoulder_y - 0.012f, p.shoulder_z + 0.03f);
        expect_near(map_point(m, pivot), pivot);
        if (c.angle == 0.0f) {
            // Below the threshold the matrix is exactly the identity, with no rounding left from
            // moving to the pivot and back.
            EXPECT_EQ(m, glm::mat4(1.0f));
        }
    }
    // Inside the skeleton the clavicles carry the correction of their own side's shoulder.
    HumanPose pose;
    pose.rotations[joint::shoulder_r] = qz(-2.8f);
    const BoneMatrices w = posed_world_matrices(p, pose, glm::mat4(1.0f), 0.0f);
    EXPECT_EQ(w[bone::clavicle_l], glm::mat4(1.0f));
    // 2.8 rad is past the end of the ramp, so the right side shows the full -0.22 while the left
    // clavicle is untouched.
    EXPECT_NEAR(w[bone::clavicle_r][0][1], std::sin(-0.22f), 1e-4f);
}

TEST(HumanSkeletonTest, LowestFootOfTheReferencePoseUsesTheSplayedAnkleFrame) {
    for (const bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        const HumanProportions p = human_proportions(variant);
        // The thigh and shin hang straight and count in full, but the foot keeps the tilt of the
        // rest shin, so the ankle height counts with the cosine of the splay.
        const float expected =
            -(p.thigh_length + p.shin_length) - p.ankle_height * std::cos(p.shin_splay);
        EXPECT_NEAR(lowest_foot_height(p, HumanPose{}), expected, kEps);
        // The reference pose is the zero point: the offset is the difference between its lowest
        // foot point and that of the given pose.
        EXPECT_EQ(ground_offset(p, HumanPose{}), 0.0f);
    }
    EXPECT_NEAR(lowest_foot_height(human_proportions(false), HumanPose{}), -0.887917f, 1e-5f);
}

TEST(HumanSkeletonTest, GroundOffsetRaisesABentLegAndFollowsThePelvis) {
    const HumanProportions p = human_proportions(false);
    HumanPose crouch;
    for (const std::size_t side : {0u, 1u}) {
        // A hip at -0.8 and a knee at 1.6 tilt the thigh and shin by 0.8 in opposite ways, so the
        // ankle stays almost under the hip. The leg then spans 0.8125 * cos 0.8, about 0.566,
        // which is roughly 0.25 less than when straight.
        crouch.rotations[joint::hip_l + side] = qx(-0.8f);
        crouch.rotations[joint::knee_l + side] = qx(1.6f);
    }
    // Bent legs lift the feet, so the body must come down.
    EXPECT_LT(ground_offset(p, crouch), -0.05f);

    // A sideways pelvis tilt swings the right foot out and down: the body must go up.
    HumanPose tilted;
    tilted.rotations[joint::pelvis] = qz(0.2f);
    // The right hip sinks by about 0.1066 * sin 0.2 = 0.021, while the slanted leg reaches about
    // 0.018 less far down. The two nearly cancel, which is why the bound is so small.
    EXPECT_GT(ground_offset(p, tilted), 0.001f);

    // Bigger feet reach lower.
    HumanProportions big = p;
    big.foot_scale = 1.5f;
    // Height is negative downwards, so reaching lower means a smaller value.
    EXPECT_LT(lowest_foot_height(big, HumanPose{}), lowest_foot_height(p, HumanPose{}));
}

}  // namespace
}  // namespace core::base
