/*
 * Walks down the left arm from the shoulder, adding one bone vector at a time.
 */
#include "base/human_anim/arm_chain.h"

#include <cmath>

namespace core::base {

ArmChain rest_arm_chain(const HumanProportions& p) {
    ArmChain arm;
    arm.shoulder = glm::vec3(p.shoulder_x, p.shoulder_y, p.shoulder_z);
    arm.elbow = arm.shoulder +
                p.upper_arm_length * glm::vec3(std::sin(p.arm_splay), -std::cos(p.arm_splay), 0.0f);
    // The elbow bend adds to the splay; the tilt then swings the forearm towards -z without
    // changing its length.
    const float forearm = p.arm_splay + p.elbow_bend;
    const float ct = std::cos(p.forearm_tilt);
    arm.wrist =
        arm.elbow + p.forearm_length * glm::vec3(ct * std::sin(forearm), -ct * std::cos(forearm),
                                                 -std::sin(p.forearm_tilt));
    return arm;
}

}  // namespace core::base
