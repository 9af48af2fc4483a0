#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/mesh.h"
#include "util/embedded.h"
#include "vulkan/pipeline_desc.h"

namespace drelvane {

// One vertex of the scene quad: position and texture coordinate.
struct QuadVertex {
    float position[3];
    float tex[2];
};
static_assert(sizeof(QuadVertex) == 20);

// The unit square (0, 0)..(1, 1); an entity's scale and translation stretch it over its node.
inline constexpr std::array<QuadVertex, 4> kUnitQuadVertices = {{
    {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}},
    {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f}},
    {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f}},
    {{1.0f, 1.0f, 0.0f}, {1.0f, 1.0f}},
}};
inline constexpr std::array<std::uint32_t, 6> kUnitQuadIndices = {0, 1, 2, 2, 1, 3};

// The unit quad under a scene's own mesh name.
core::engine::Mesh unit_quad_mesh(std::string name);

// What set 1 of a scene quad pipeline holds besides its object block.
enum class SceneTexture : std::uint8_t { None, Noise };

// A quad scene's pipeline: the scene quad vertex shader with `fragment`, front faces culled
// (the scene cameras put y down), no blending and no depth.
core::vulkan::PipelineDesc scene_quad_pipeline(std::string name,
                                               const core::util::EmbeddedBlob& fragment,
                                               SceneTexture texture);
// The same with another vertex shader in place of the scene quad's.
core::vulkan::PipelineDesc scene_quad_pipeline(std::string name,
                                               const core::util::EmbeddedBlob& vertex,
                                               const core::util::EmbeddedBlob& fragment,
                                               SceneTexture texture);

}  // namespace drelvane
