#pragma once

#include <array>

#include <glm/vec4.hpp>

#include "base/human_anim/human_proportions.h"

namespace core::base {

// Left-side and midline joints of the rest pose, in this order: hip, knee, ankle, toe,
// shoulder, elbow, wrist, neck, head. w is 0 except for the head.
std::array<glm::vec4, 9> rest_landmarks(const HumanProportions& p);

}  // namespace core::base
