#pragma once

#include <array>
#include <cstddef>

#include <glm/gtc/quaternion.hpp>

namespace core::base {

// Indices into HumanPose::rotations.
namespace joint {
inline constexpr std::size_t hip_l = 0;
inline constexpr std::size_t hip_r = 1;
inline constexpr std::size_t knee_l = 2;
inline constexpr std::size_t knee_r = 3;
inline constexpr std::size_t ankle_l = 4;
inline constexpr std::size_t ankle_r = 5;
inline constexpr std::size_t shoulder_l = 6;
inline constexpr std::size_t shoulder_r = 7;
inline constexpr std::size_t elbow_l = 8;
inline constexpr std::size_t elbow_r = 9;
inline constexpr std::size_t pelvis = 10;
inline constexpr std::size_t spine = 11;
inline constexpr std::size_t head = 12;
inline constexpr std::size_t count = 13;
}  // namespace joint

// One pose of the procedural human. Per-side values are stored left first. A default-built
// pose is the reference pose: every limb straight, relaxed hands, neutral face.
struct HumanPose {
    // Local joint rotations, quaternions stored (x, y, z, w).
    std::array<glm::quat, joint::count> rotations{
        glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
        glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
        glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
        glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
        glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
        glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
        glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
    // Two per foot (left a, left b, right a, right b); positive curls.
    std::array<float, 4> toes{0.03f, 0.04f, 0.03f, 0.04f};
    // Five per hand, left first: little, ring, middle, index, thumb; 0 straight, 1 curled.
    std::array<float, 10> fingers{0.5f, 0.44f, 0.36f, 0.28f, 0.32f,
                                  0.5f, 0.44f, 0.36f, 0.28f, 0.32f};
    std::array<float, 2> finger_spread{0.12f, 0.12f};
    std::array<float, 2> smile{0.0f, 0.0f};
    std::array<float, 2> brow_raise{0.0f, 0.0f};
    float jaw_open = 0.0f;
    float weight_shift = 0.0f;
    float vertical_offset = 0.0f;
    float pucker = 0.0f;
    float brow_furrow = 0.0f;
    float brow_sad = 0.0f;
    std::array<float, 2> reserved{0.0f, 0.0f};
};

// The record is eighty f32 in field order, quaternions as (x, y, z, w).
static_assert(sizeof(HumanPose) == 80 * sizeof(float));

inline constexpr std::array<float, 5> kBaseFingers{0.5f, 0.44f, 0.36f, 0.28f, 0.32f};

}  // namespace core::base
