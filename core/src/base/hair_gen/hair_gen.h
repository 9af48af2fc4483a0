#pragma once

#include <glm/vec3.hpp>

#include <vector>

#include "base/body_cpu/body_sdf.h"
#include "base/hair_gen/hair_mesh.h"

namespace core::base {

// pi * (3 - sqrt 5): successive roots turn by this much around the head.
inline constexpr float kHairGoldenAngle = 2.3999631f;

// A head of hair on the body around the head point, short or long.
std::vector<HairChunk> generate_hair(const BodySdf& body, glm::vec3 head, bool long_style);

}  // namespace core::base
