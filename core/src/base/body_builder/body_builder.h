#pragma once

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core::base {

// The GPU-facing body buffer: a header, a coarse occupancy grid (one 3-float record per
// cell), an optional block of extra values and the feature section.
inline constexpr float kOccupancyCellSize = 0.016f;
inline constexpr std::size_t kBodyParamsHeaderFloats = 25;
inline constexpr std::uint32_t kOccupiedCellBits = 0x40FFFFFFu;
inline constexpr std::uint32_t kEmptyCellBits = 0x00FFFFFFu;
inline constexpr float kExtraBlockBias = 7777.0f;
inline constexpr std::size_t kExtraBlockValues = 64;
inline constexpr float kDefaultFeatureGridCell = 0.009f;
inline constexpr const char* kFeatureGridCellVariable = "FEATURE_GRID_CELL";

struct BodyBoundSphere {
    glm::vec3 centre{0.0f};
    float radius = 0.0f;
};

// `extra` takes effect only with at least two values of which one from index 1 on is not 0;
// then the occupancy is dilated by the margin in x. A negative margin counts as 0.
std::vector<float> build_body_params(std::span<const float> features,
                                     std::optional<std::span<const float>> extra, float margin);
std::vector<float> build_body_params_plain(std::span<const float> features);

// The sphere the occupancy grid is marked with; nothing for a feature the list cannot hold.
std::optional<BodyBoundSphere> feature_bound_sphere(std::span<const float> features,
                                                    std::size_t index);

// Four little-endian bytes per float; a trailing partial group is dropped.
std::vector<float> body_params_from_bytes(std::span<const std::uint8_t> bytes);

}  // namespace core::base
