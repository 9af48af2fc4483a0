#pragma once

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>

#include "engine/scene.h"

namespace core::engine {

inline constexpr const char* kQuadMesh = "engine_quad";
inline constexpr const char* kQuadPipeline = "engine_quad_pipeline";

// A plain quad of one colour: the unit square (0, 0)..(1, 1) scaled by `scale` and moved to
// `position`. The colour is the entity's own uniform block, so every quad keeps its own.
// Returns the entity id.
std::uint64_t create_quad_object(Scene& scene, glm::vec3 position, glm::vec3 scale,
                                 glm::vec4 color);

// Removes the entity (the mesh and pipeline stay); whether it existed.
bool remove_quad_object(std::uint64_t entity_id, Scene& scene);

}  // namespace core::engine
