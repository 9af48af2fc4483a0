#pragma once

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <string>

#include "engine/scene.h"

namespace core::engine {

inline constexpr const char* kSkyMesh = "engine_sky_mesh";
inline constexpr const char* kSkyPipeline = "engine_sky_pipeline";
// Above every entity id a scene hands out in practice, so the sky draws after the scene's
// other objects and fills only what they left at the far plane.
inline constexpr std::uint64_t kSkyEntity = 0xFFFFFF00u;

// The sky's part of its per-object block, after the model matrix: seven vec4, the
// three-component values with 0 as their fourth component.
struct SkyUniforms {
    glm::vec4 sun_direction;
    glm::vec4 sun_color;
    glm::vec4 horizon_color;
    glm::vec4 zenith_color;
    glm::vec4 params;
    glm::vec4 weather;
    glm::vec4 fog_color;
};
static_assert(sizeof(SkyUniforms) == 112);

// A full-screen procedural sky. The handle's values are the truth: every update writes all of
// them into the entity's block. Their meaning is the sky shader's.
struct Sky {
    std::string mesh = kSkyMesh;
    std::string pipeline = kSkyPipeline;
    std::uint64_t entity = kSkyEntity;
    glm::vec3 sun_direction = default_sun_direction();
    glm::vec3 sun_color{1.0f, 0.95f, 0.85f};
    glm::vec3 horizon_color{0.9f, 0.6f, 0.35f};
    glm::vec3 zenith_color{0.2f, 0.35f, 0.8f};
    glm::vec4 params{1.0f / 60.0f, 0.58f, 0.0f, 0.35f};  // x: the sky's clock
    glm::vec4 weather{0.0f, 1.0f, 0.0f, 0.0f};
    glm::vec4 fog_color{0.55f, 0.62f, 0.72f, 0.0f};

    // (0.3, 0.7, 0.2) as a unit vector.
    static glm::vec3 default_sun_direction();

    SkyUniforms uniforms() const;
    // Advances the clock by 1/60 (whatever the frame time), then writes the block; whether
    // the entity existed. The clock advances either way.
    bool update(Scene& scene);
    // Removes the entity (the mesh and pipeline stay); whether it existed.
    bool remove(Scene& scene) const;
};

// One sky per scene: a second one takes over the first one's entity.
Sky create_sky(Scene& scene);

}  // namespace core::engine
