/*
 * Turns a point's signed distance from a tilted plane into a weight, with the variant choosing the
 * plane.
 */
#include "base/human_anim/upper_plane_weight.h"

#include "base/human_anim/anim_math.h"

namespace core::base {

float upper_plane_weight(bool variant, float /*x*/, float y, float z) {
    const float a1 = variant ? 0.5783f : 0.587f;
    const float a2 = variant ? 0.0576f : 0.0561f;
    const float n1 = variant ? 0.9539f : 0.9761f;
    const float n2 = variant ? 0.3002f : 0.2173f;
    // The normals have unit length, so d is a true distance; d = -0.0175 passes 0.5 to ss.
    const float d = (y - a1) * n1 + (z - a2) * n2;
    return human_anim::ss((d + 0.035f) / 0.035f);
}

}  // namespace core::base
