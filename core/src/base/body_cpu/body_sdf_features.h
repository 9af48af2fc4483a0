#pragma once

#include <glm/vec3.hpp>

#include <cstddef>
#include <optional>
#include <span>

namespace core::base {

// What a feature returns where it cannot matter: past its bound radius, or when the section
// does not hold it. blend_feature ignores it.
inline constexpr float kFeatureFar = 1000000000.0f;
// Start of every blend: the distance of empty space.
inline constexpr float kBlendStart = 0.05f;

float feature_distance(std::span<const float> section, std::size_t index, glm::vec3 p);
float blend_feature(std::span<const float> section, float accumulated, float distance,
                    std::size_t index);

// Blends features in order; consecutive features of one group (id > 0.5) join by a hard
// minimum first, and the group blends with its first feature's settings.
class FeatureBlend {
  public:
    explicit FeatureBlend(std::span<const float> section) : section_(section) {}
    void add(std::size_t index, float distance);
    float finish();

  private:
    struct Run {
        std::size_t first;
        float distance;
        float group;
    };
    std::span<const float> section_;
    float accumulated_ = kBlendStart;
    std::optional<Run> run_;
};

template <typename Indices>
float evaluate_features(std::span<const float> section, glm::vec3 p, const Indices& indices) {
    FeatureBlend blend(section);
    for (const auto index : indices) {
        const auto i = static_cast<std::size_t>(index);
        blend.add(i, feature_distance(section, i, p));
    }
    return blend.finish();
}

}  // namespace core::base
