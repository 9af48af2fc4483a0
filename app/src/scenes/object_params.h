#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <type_traits>

#include "scenes/interaction_uniforms.h"

namespace drelvane {

// The scene part of the object block: what a scene widget writes every step. The renderer puts
// the entity's model matrix in front of it.
struct ObjectParams {
    glm::vec4 dim{0.0f};  // node width, height in pixels; the scene's own clock; animation time
    InteractionUniforms interaction;
    glm::vec4 bg{0.0f};  // a colour, four seeds or a speed, by scene; zero otherwise

    bool operator==(const ObjectParams&) const = default;
};

// The object block of the scene shaders (set 1, binding 0, std140).
struct ObjectUBO {
    glm::mat4 model{1.0f};
    ObjectParams params;
};

static_assert(std::is_trivially_copyable_v<ObjectParams>);
static_assert(std::is_standard_layout_v<ObjectParams> && std::is_standard_layout_v<ObjectUBO>);
static_assert(sizeof(ObjectParams) == 208);
static_assert(offsetof(ObjectParams, dim) == 0);
static_assert(offsetof(ObjectParams, interaction) == 16);
static_assert(offsetof(ObjectParams, bg) == 192);
static_assert(sizeof(ObjectUBO) == 272);
static_assert(offsetof(ObjectUBO, params) == 64);

}  // namespace drelvane
