/*
 * Turns an entity's rotation, translation and scale into its model matrix, and applies local turns
 * to the rotation.
 */
#include "engine/transform.h"

#include <cmath>

namespace core::engine {

glm::mat4 Transform::to_matrix() const {
    const float x = rotation.x;
    const float y = rotation.y;
    const float z = rotation.z;
    const float w = rotation.w;
    // r0, r1 and r2 are the rotated x, y and z axes; the formula holds for a unit quaternion only.
    const glm::vec3 r0(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z),
                       2.0f * (x * z - w * y));
    const glm::vec3 r1(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z),
                       2.0f * (y * z + w * x));
    const glm::vec3 r2(2.0f * (x * z + w * y), 2.0f * (y * z - w * x),
                       1.0f - 2.0f * (x * x + y * y));

    glm::mat4 m(1.0f);
    // Scaling whole columns gives R * S, so scale acts before rotation.
    m[0] = glm::vec4(r0 * scale.x, 0.0f);
    m[1] = glm::vec4(r1 * scale.y, 0.0f);
    m[2] = glm::vec4(r2 * scale.z, 0.0f);
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

void Transform::rotate(glm::vec3 axis, float angle) {
    // Quaternions take half the angle: a half turn about z gives (w, x, y, z) = (0, 0, 0, 1).
    const float half = angle / 2.0f;
    const glm::vec3 v = axis * std::sin(half);
    const glm::quat q(std::cos(half), v.x, v.y, v.z);
    // rotation * q applies q first: a turn about the local axis.
    rotation = glm::normalize(rotation * q);
    dirty = true;
}

}  // namespace core::engine
