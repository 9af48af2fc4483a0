#include "engine/quad_object.h"

#include <vector>

#include "embedded/engine_shaders.h"
#include "engine/builtin_drawable.h"
#include "vulkan/vertex_layouts.h"

namespace core::engine {

namespace {

struct QuadVertex {
    float pos[3];
    float tex[2];
};
static_assert(sizeof(QuadVertex) == vulkan::VertexPosTex::kStride);

Mesh quad_mesh() {
    const std::vector<QuadVertex> vertices = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}},
        {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f}},
        {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f}},
        {{1.0f, 1.0f, 0.0f}, {1.0f, 1.0f}},
    };
    return Mesh::create(kQuadMesh, vertices, std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3});
}

vulkan::PipelineDesc quad_pipeline() {
    vulkan::PipelineDesc desc = builtin_pipeline(
        kQuadPipeline, embedded::engine_shaders::builtin_quad_vert,
        embedded::engine_shaders::builtin_quad_frag, vulkan::VertexPosTex::binding_description(0),
        vulkan::VertexPosTex::attribute_descriptions(0, 0, 1));
    // The scenes' cameras put y down, which turns the square's winding around on screen.
    desc.cull_mode = VK_CULL_MODE_FRONT_BIT;
    return desc;
}

}  // namespace

std::uint64_t create_quad_object(Scene& scene, glm::vec3 position, glm::vec3 scale,
                                 glm::vec4 color) {
    register_builtin(scene, kQuadMesh, quad_mesh, kQuadPipeline, quad_pipeline);
    auto builder = scene.entity<glm::vec4>(kQuadMesh, kQuadPipeline);
    builder.uniform = color;
    builder.transform.translation = position;
    builder.transform.scale = scale;
    builder.casts_shadow = false;
    return builder.build();
}

bool remove_quad_object(std::uint64_t entity_id, Scene& scene) {
    return scene.remove_entity(entity_id);
}

}  // namespace core::engine
