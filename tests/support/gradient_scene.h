#pragma once

// A scene of one full-screen quad painting a gradient that moves with the animation time: the
// scene the first-frames test and the frame bench both draw. It uses the scene API only; the
// caller hands in the SPIR-V (embedded::test_shaders::gradient_vert and gradient_frag) so this
// file also builds into test programs that do not embed the test shaders.

#include <cstdint>
#include <span>

#include "engine/scene.h"
#include "engine/scene_registry.h"

namespace korvel_test {

inline constexpr const char* kGradientPipeline = "gradient";
inline constexpr const char* kGradientMesh = "gradient_quad";

// Follows the model matrix in the quad's per-object block (std140 vec4).
struct GradientUniforms {
    float time = 0.0f;
    float unused[3] = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(GradientUniforms) == 16);

struct GradientShaders {
    std::span<const std::uint8_t> vertex;
    std::span<const std::uint8_t> fragment;
};

// Inserts the scene under the registry's next id (not yet active) and returns that id.
std::uint64_t add_gradient_scene(core::engine::SceneRegistry& registry,
                                 const GradientShaders& shaders, float width, float height);

// Writes the current animation time into the quad's block; the next renderer
// synchronisation sends it. False when the scene holds no quad.
bool advance_gradient(core::engine::Scene& scene);

}  // namespace korvel_test
