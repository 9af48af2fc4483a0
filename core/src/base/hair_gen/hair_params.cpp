/*
 * Fills in the fixed hair settings for the short or long style, placing the head centre relative
 * to the given point.
 */
#include "base/hair_gen/hair_params.h"

namespace core::base {

HairParams make_hair_params(glm::vec3 head, bool long_style) {
    HairParams p;
    p.strand_count = long_style ? 56'000 : 70'000;
    p.segment_count = long_style ? 18 : 5;
    // A head at y 1.6, z 0.1 gives the centre (0, 1.615, 0.025).
    p.head_centre = glm::vec3(0.0f, head.y + 0.015f, head.z - 0.075f);
    p.base_colour = long_style ? glm::vec3(0.36f, 0.20f, 0.09f) : glm::vec3(0.21f, 0.125f, 0.06f);
    p.root_width = long_style ? 0.0034f : 0.0018f;
    p.parting_x = 0.16f;
    p.long_style = long_style;
    return p;
}

}  // namespace core::base
