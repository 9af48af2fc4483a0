#pragma once

#include <glm/vec3.hpp>

#include "base/human_anim/human_proportions.h"

namespace core::base {

// Left shoulder, elbow and wrist of the rest pose, as the measurements place them.
struct ArmChain {
    glm::vec3 shoulder;
    glm::vec3 elbow;
    glm::vec3 wrist;
};

ArmChain rest_arm_chain(const HumanProportions& p);

}  // namespace core::base
