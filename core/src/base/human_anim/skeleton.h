#pragma once

#include <array>
#include <cstddef>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "base/human_anim/human_pose.h"
#include "base/human_anim/human_proportions.h"

namespace core::base {

// Bone indices of the sixteen-bone skeleton.
namespace bone {
inline constexpr std::size_t root = 0;
inline constexpr std::size_t spine = 1;
inline constexpr std::size_t head = 2;
inline constexpr std::size_t hip_l = 3;
inline constexpr std::size_t hip_r = 4;
inline constexpr std::size_t knee_l = 5;
inline constexpr std::size_t knee_r = 6;
inline constexpr std::size_t ankle_l = 7;
inline constexpr std::size_t ankle_r = 8;
inline constexpr std::size_t shoulder_l = 9;
inline constexpr std::size_t shoulder_r = 10;
inline constexpr std::size_t elbow_l = 11;
inline constexpr std::size_t elbow_r = 12;
inline constexpr std::size_t jaw = 13;
inline constexpr std::size_t clavicle_l = 14;
inline constexpr std::size_t clavicle_r = 15;
inline constexpr std::size_t count = 16;
}  // namespace bone

using BoneMatrices = std::array<glm::mat4, bone::count>;

// Rest (A-pose) world matrices in bone order.
BoneMatrices bind_matrices(const HumanProportions& p);

// World matrices of a pose below `root`. The pelvis rotation is not applied here; callers fold
// it into `root`.
BoneMatrices posed_world_matrices(const HumanProportions& p, const HumanPose& pose,
                                  const glm::mat4& root, float jaw_angle);

// World · bind⁻¹ per bone: maps a rest-pose vertex to its posed place.
BoneMatrices skin_matrices(const HumanProportions& p, const HumanPose& pose, const glm::mat4& root);
BoneMatrices skin_matrices_from_world(const HumanProportions& p, const BoneMatrices& world);

// Lifts the chest-shoulder region once the arm is raised past 0.9 rad.
glm::mat4 clavicle_correction(const HumanProportions& p, const glm::quat& shoulder,
                              float side_sign);

// Height of the lowest heel, ball or toe-tip point with the root turned by the pose's pelvis.
float lowest_foot_height(const HumanProportions& p, const HumanPose& pose);

// How far the body must move up so that the pose's lowest foot point meets the reference
// pose's.
float ground_offset(const HumanProportions& p, const HumanPose& pose);

}  // namespace core::base
