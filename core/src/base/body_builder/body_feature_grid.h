#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace core::base {

// The feature section: from 65 features on, the list gains each feature's bound radius and a
// uniform grid of per-cell feature-index lists, so an evaluator looks only at one cell's
// features per point. Smaller or inconsistent lists, and a cell size that is not a positive
// finite number, come back unchanged.
inline constexpr std::size_t kFeatureGridMinFeatures = 65;
inline constexpr std::size_t kFeatureGridHeaderFloats = 8;
inline constexpr std::size_t kFeatureGridStartSplit = 4096;

std::vector<float> build_feature_grid(std::vector<float> features, float cell_size);

// Radius of the sphere around a feature's centre outside which it has no effect.
float feature_bound_radius(std::span<const float> features, std::size_t index);

}  // namespace core::base
