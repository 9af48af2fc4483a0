#pragma once

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core::base {

// The body's signed distance on the CPU: its features blended in order, mirrored in x. The
// field is narrow: every distance is clamped to +-kBodySdfClamp, which is also the answer
// anywhere away from the body.
inline constexpr float kBodySdfClamp = 0.05f;
inline constexpr float kBodySdfGridCell = 0.009f;

class BodySdf {
  public:
    explicit BodySdf(std::span<const float> features);

    float distance(glm::vec3 p) const;
    float distance_without_grid(glm::vec3 p) const;
    // Walks from origin along dir (taken as given, not normalised) until the field changes
    // sign, then bisects; nothing when max_distance passes without a crossing.
    std::optional<glm::vec3> raymarch(glm::vec3 origin, glm::vec3 dir, float max_distance) const;
    // Unit gradient, or zero where the field is flat.
    glm::vec3 normal(glm::vec3 p) const;

    std::span<const float> section() const { return section_; }
    bool has_grid() const { return grid_.has_value(); }

  private:
    struct Grid {
        glm::vec3 min{0.0f};
        float cell = 0.0f;
        std::int32_t nx = 0, ny = 0, nz = 0;
        std::size_t cells = 0;
        std::size_t records = 0;     // first cell record
        std::size_t index_area = 0;  // first feature index
    };

    float grid_distance(glm::vec3 q) const;
    float evaluate_all(glm::vec3 q) const;

    std::vector<float> section_;
    std::size_t n_ = 0;
    std::optional<Grid> grid_;
    glm::vec3 lo_{0.0f};
    glm::vec3 hi_{0.0f};
};

}  // namespace core::base
