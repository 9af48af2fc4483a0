#pragma once

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <string>

#include "engine/scene.h"

namespace core::engine {

inline constexpr const char* kDebugCubeMesh = "engine_cube_mesh";
inline constexpr const char* kDebugCubePipeline = "engine_cube_pipeline";

// A cube of one colour dropped into a scene. The colour lives in the mesh, which the scene
// holds once: every cube of a scene shows the colour of the first one made there.
struct DebugCube {
    std::string mesh = kDebugCubeMesh;
    std::string pipeline = kDebugCubePipeline;
    glm::vec4 color{0.0f};
    std::uint64_t entity = 0;
    // The owner may change these, then call update_transform.
    glm::vec3 position{0.0f};
    glm::vec3 scale{1.0f};

    // Moves the cube's entity to `position` and `scale`, keeping its rotation; nothing when
    // the scene no longer holds it.
    void update_transform(Scene& scene) const;
    // Removes the entity (the mesh and pipeline stay); whether it existed.
    bool remove(Scene& scene) const;
};

DebugCube create_debug_cube(Scene& scene, glm::vec3 position, glm::vec3 scale, glm::vec4 color);

}  // namespace core::engine
