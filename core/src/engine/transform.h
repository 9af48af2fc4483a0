#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace core::engine {

// Placement of one entity; its matrix heads the entity's per-object block.
struct Transform {
    glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);  // (w, x, y, z): identity
    glm::vec3 translation = glm::vec3(0.0f);
    glm::vec3 scale = glm::vec3(1.0f);
    // Changed since the update thread last sent the entity's per-object block.
    bool dirty = true;

    // M = T * R * S.
    glm::mat4 to_matrix() const;
    // Turns about the local axis (expected to be unit length) by angle radians.
    void rotate(glm::vec3 axis, float angle);
};

}  // namespace core::engine
