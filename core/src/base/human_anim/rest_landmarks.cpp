/*
 * Walks down the leg from hip to toe and takes the arm from rest_arm_chain, giving joint positions
 * without building any matrices.
 */
#include "base/human_anim/rest_landmarks.h"

#include <cmath>

#include <glm/vec3.hpp>

#include "base/human_anim/arm_chain.h"

namespace core::base {

std::array<glm::vec4, 9> rest_landmarks(const HumanProportions& p) {
    const glm::vec3 hip(p.hip_half_width, -p.pelvis_drop, 0.0f);
    // Both splay angles are measured from the vertical, so the shin's is used as it stands and not
    // added to the thigh's.
    const glm::vec3 knee =
        hip + p.thigh_length * glm::vec3(std::sin(p.thigh_splay), -std::cos(p.thigh_splay), 0.0f);
    const glm::vec3 ankle =
        knee + p.shin_length * glm::vec3(std::sin(p.shin_splay), -std::cos(p.shin_splay), 0.0f);
    // The toe lies at sole level, below the ankle by its scaled height and forward in z in
    // proportion to foot_scale.
    const glm::vec3 toe(ankle.x, ankle.y - p.ankle_height * p.ankle_scale * p.foot_scale,
                        0.17f * p.foot_scale);
    const ArmChain arm = rest_arm_chain(p);
    const glm::vec3 neck(p.neck_x, p.neck_y, p.neck_z);
    return {glm::vec4(hip, 0.0f),
            glm::vec4(knee, 0.0f),
            glm::vec4(ankle, 0.0f),
            glm::vec4(toe, 0.0f),
            glm::vec4(arm.shoulder, 0.0f),
            glm::vec4(arm.elbow, 0.0f),
            glm::vec4(arm.wrist, 0.0f),
            glm::vec4(neck, 0.0f),
            glm::vec4(p.neck_x, p.neck_y + 0.13f, p.neck_z + 0.03f, p.head_landmark_w)};
}

}  // namespace core::base
