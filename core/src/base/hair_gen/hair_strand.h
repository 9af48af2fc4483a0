#pragma once

#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/body_cpu/body_sdf.h"
#include "base/hair_gen/hair_params.h"

namespace core::base {

// One grown strand: n + 1 points from the root, a width per point.
struct HairStrand {
    std::vector<glm::vec3> points;
    std::vector<float> widths;
    glm::vec3 colour{0.0f};
};

// Root i of the golden-angle spiral around the head centre; nothing when the root falls
// below the hairline, outside the density band, or finds no scalp.
std::optional<HairStrand> sample_hair_root(const HairParams& params, float golden_angle,
                                           const BodySdf& body, std::uint64_t index);

// Grows one strand from the scalp in unit direction d from the head centre.
std::optional<HairStrand> place_hair_strand(const BodySdf& body, const HairParams& params,
                                            glm::vec3 d, std::uint32_t seed);

// The combing direction at direction q from the head centre (unit length).
glm::vec3 hair_flow(glm::vec3 q, bool long_style, float parting_x, float side);

// n + 1 widths tapering from W to 0.28 W.
std::vector<float> hair_widths(float root_width, std::uint64_t segments);

}  // namespace core::base
