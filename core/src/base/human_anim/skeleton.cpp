/*
 * Builds bone matrices for the rest stance and for a pose, then combines them so that a rest-pose
 * vertex lands where the pose puts it. Parents are computed before their children, because a
 * child's matrix is its parent's times a local step. The foot functions run the same two passes to
 * find how low the soles reach. A right-side bone sits one index after its left twin, and
 * side_sign mirrors x offsets and z turns.
 */
#include "base/human_anim/skeleton.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "base/human_anim/anim_math.h"

namespace core::base {

using namespace human_anim;

namespace {

constexpr float side_sign(int side) {
    return side == 0 ? 1.0f : -1.0f;
}

}  // namespace

BoneMatrices bind_matrices(const HumanProportions& p) {
    BoneMatrices b;
    // Root, spine and both clavicles are not assigned below and keep the identity, so their skin
    // matrix equals their world matrix.
    b.fill(glm::mat4(1.0f));
    b[bone::head] = translation(p.neck_x, p.neck_y, p.neck_z);
    b[bone::jaw] = translation(0.0f, p.jaw_y, p.jaw_z);
    for (int side = 0; side < 2; ++side) {
        const float s = side_sign(side);
        const std::size_t hip = bone::hip_l + side;
        const std::size_t knee = bone::knee_l + side;
        const std::size_t ankle = bone::ankle_l + side;
        const std::size_t shoulder = bone::shoulder_l + side;
        const std::size_t elbow = bone::elbow_l + side;
        b[hip] =
            translation(s * p.hip_half_width, -p.pelvis_drop, 0.0f) * rotation_z(s * p.thigh_splay);
        // shin_splay is an angle from the vertical, but the hip matrix already contains the
        // thigh's. With 0.10 and 0.15 the knee adds just 0.05.
        b[knee] = b[hip] * translation(0.0f, -p.thigh_length, 0.0f) *
                  rotation_z(s * (p.shin_splay - p.thigh_splay));
        b[ankle] = b[knee] * translation(0.0f, -p.shin_length, 0.0f);
        b[shoulder] =
            translation(s * p.shoulder_x, p.shoulder_y, p.shoulder_z) * rotation_z(s * p.arm_splay);
        b[elbow] = b[shoulder] * translation(0.0f, -p.upper_arm_length, 0.0f) *
                   rotation_z(s * p.elbow_bend) * rotation_x(p.forearm_tilt);
    }
    return b;
}

BoneMatrices posed_world_matrices(const HumanProportions& p, const HumanPose& pose,
                                  const glm::mat4& root, float jaw_angle) {
    const auto& q = pose.rotations;
    BoneMatrices w;
    w[bone::root] = root;
    // Shifting to the pivot and back makes this a turn about the point pelvis_drop below the
    // origin. Offsets applied after it can therefore stay in rest-pose coordinates.
    w[bone::spine] = root * translation(0.0f, -p.pelvis_drop, 0.0f) * rotation(q[joint::spine]) *
                     translation(0.0f, p.pelvis_drop, 0.0f);
    w[bone::head] =
        w[bone::spine] * translation(p.neck_x, p.neck_y, p.neck_z) * rotation(q[joint::head]);
    // The jaw position is stored in body coordinates while the head's frame starts at the neck,
    // hence the subtraction.
    w[bone::jaw] = w[bone::head] * translation(0.0f, p.jaw_y - p.neck_y, p.jaw_z - p.neck_z) *
                   rotation_x(jaw_angle);
    for (int side = 0; side < 2; ++side) {
        const float s = side_sign(side);
        const std::size_t hip = bone::hip_l + side;
        const std::size_t knee = bone::knee_l + side;
        const std::size_t ankle = bone::ankle_l + side;
        // Legs hang from root rather than the spine, so bending the spine leaves them in place.
        // The pose rotation stands in for the rest splay: an identity rotation points the thigh
        // straight down in root's frame.
        w[hip] = root * translation(s * p.hip_half_width, -p.pelvis_drop, 0.0f) *
                 rotation(q[joint::hip_l + side]);
        w[knee] =
            w[hip] * translation(0.0f, -p.thigh_length, 0.0f) * rotation(q[joint::knee_l + side]);
        w[ankle] =
            w[knee] * translation(0.0f, -p.shin_length, 0.0f) * rotation(q[joint::ankle_l + side]);
    }
    for (int side = 0; side < 2; ++side) {
        const float s = side_sign(side);
        const std::size_t shoulder = bone::shoulder_l + side;
        const glm::quat& shoulder_q = q[joint::shoulder_l + side];
        w[shoulder] = w[bone::spine] * translation(s * p.shoulder_x, p.shoulder_y, p.shoulder_z) *
                      rotation(shoulder_q);
        // The rest elbow bend is kept beneath the pose rotation, but forearm_tilt is not applied
        // here as it is in bind_matrices.
        w[bone::elbow_l + side] = w[shoulder] * translation(0.0f, -p.upper_arm_length, 0.0f) *
                                  rotation_z(s * p.elbow_bend) * rotation(q[joint::elbow_l + side]);
        // The correction depends on the shoulder rotation yet does not feed back into the shoulder
        // matrix, which is built from the spine directly.
        w[bone::clavicle_l + side] = w[bone::spine] * clavicle_correction(p, shoulder_q, s);
    }
    return w;
}

BoneMatrices skin_matrices_from_world(const HumanProportions& p, const BoneMatrices& world) {
    const BoneMatrices bind = bind_matrices(p);
    BoneMatrices out;
    for (std::size_t i = 0; i < bone::count; ++i) {
        // The inverse bind matrix takes a vertex into the bone's own frame, and the world matrix
        // carries it out to the posed place.
        out[i] = world[i] * glm::inverse(bind[i]);
    }
    return out;
}

BoneMatrices skin_matrices(const HumanProportions& p, const HumanPose& pose,
                           const glm::mat4& root) {
    return skin_matrices_from_world(p, posed_world_matrices(p, pose, root, pose.jaw_open));
}

glm::mat4 clavicle_correction(const HumanProportions& p, const glm::quat& shoulder,
                              float side_sign) {
    // Turns the hanging direction by the shoulder rotation; the negated y is then the cosine of
    // the arm's angle from straight down. The clamp guards acos against rounding.
    const glm::vec3 d = shoulder * glm::vec3(0.0f, -1.0f, 0.0f);
    const float theta = std::acos(std::clamp(-d.y, -1.0f, 1.0f));
    // Rises from 0 at 0.9 rad to 1 at 2.6 rad; an angle of 1.75 gives 0.5.
    const float k = clamp01((theta - 0.9f) / 1.7f);
    const float a = side_sign * 0.22f * smoothstep(k);
    if (a == 0.0f) {
        return glm::mat4(1.0f);
    }
    const glm::vec3 pivot(side_sign * 0.025f, p.shoulder_y - 0.012f, p.shoulder_z + 0.03f);
    return translation(pivot) * rotation_z(a) * translation(-pivot);
}

float lowest_foot_height(const HumanProportions& p, const HumanPose& pose) {
    // posed_world_matrices leaves the pelvis rotation out, so it goes in through root. No
    // translation is added, which keeps heights relative to the body's origin.
    const glm::mat4 root = rotation(pose.rotations[joint::pelvis]);
    const BoneMatrices world = posed_world_matrices(p, pose, root, 0.0f);
    const BoneMatrices bind = bind_matrices(p);
    const float h = p.foot_scale;
    const float l = p.ankle_height * p.ankle_scale * p.foot_scale;
    constexpr float kContacts[3] = {-0.055f, 0.04f, 0.17f};  // heel, ball, toe tip
    float lowest = std::numeric_limits<float>::max();
    for (int side = 0; side < 2; ++side) {
        const std::size_t ankle = bone::ankle_l + side;
        const glm::mat4 skin = world[ankle] * glm::inverse(bind[ankle]);
        const glm::vec3 a(bind[ankle][3]);
        for (const float k : kContacts) {
            // Contact points are set out in the rest pose at sole level, at three z offsets from
            // the ankle, before the skin matrix moves them.
            const glm::vec4 rest(a.x, a.y - l, a.z + k * h, 1.0f);
            lowest = std::min(lowest, (skin * rest).y);
        }
    }
    return lowest;
}

float ground_offset(const HumanProportions& p, const HumanPose& pose) {
    // If the reference's lowest point is at -1.0 and a crouch's at -0.8, the result is -0.2 and
    // the body moves down.
    return lowest_foot_height(p, HumanPose{}) - lowest_foot_height(p, pose);
}

}  // namespace core::base
