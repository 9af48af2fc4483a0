#pragma once

#include <glm/vec3.hpp>

#include <cstdint>

namespace core::base {

struct HairParams {
    std::uint64_t strand_count = 0;
    std::uint64_t segment_count = 0;
    glm::vec3 head_centre{0.0f};
    glm::vec3 base_colour{0.0f};
    float root_width = 0.0f;
    float parting_x = 0.0f;
    bool long_style = false;
};

// The head point's x is not used: the head sits on the symmetry plane.
HairParams make_hair_params(glm::vec3 head, bool long_style);

}  // namespace core::base
