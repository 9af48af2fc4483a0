/*
 * Builds a one-quad scene, hands it to the registry and later refreshes the time in the quad's
 * uniforms. The mesh and pipeline names tie the parts together: the entity is built from both, and
 * advance_gradient finds it again by its mesh name. Both functions take the time from the same
 * animation clock.
 */
#include "support/gradient_scene.h"

#include <utility>
#include <vector>

#include "engine/animation_clock.h"
#include "vulkan/records/vertex_layouts.h"

namespace korvel_test {

namespace {

using core::engine::Scene;

struct QuadVertex {
    float pos[3];
    float tex[2];
};
// The pipeline reads the quad through VertexPosTex's layout, so the struct's five floats, 20
// bytes, must have the same stride.
static_assert(sizeof(QuadVertex) == core::vulkan::VertexPosTex::kStride);

core::vulkan::PipelineDesc gradient_pipeline(const GradientShaders& shaders) {
    using core::vulkan::VertexPosTex;
    // Binding 0 of set 1 is a single uniform buffer that both shader stages can read.
    const VkDescriptorSetLayoutBinding object_block{
        0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
        VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    auto desc = core::vulkan::PipelineDesc::create(kGradientPipeline)
                    .with_shaders({shaders.vertex.begin(), shaders.vertex.end()},
                                  {shaders.fragment.begin(), shaders.fragment.end()})
                    .with_vertex_input(VertexPosTex::binding_description(0),
                                       VertexPosTex::attribute_descriptions(0, 0, 1))
                    .with_set_layout(1, {object_block});
    // Seen from either side: the quad's winding then cannot hide it.
    desc.cull_mode = VK_CULL_MODE_NONE;
    return desc;
}

// The entity the scene was built with; there is exactly one.
core::engine::Entity* quad_of(Scene& scene) {
    for (auto& [id, entity] : scene.entities) {
        if (entity.mesh == kGradientMesh) {
            return &entity;
        }
    }
    return nullptr;
}

}  // namespace

std::uint64_t add_gradient_scene(core::engine::SceneRegistry& registry,
                                 const GradientShaders& shaders, float width, float height) {
    // Taken before the scene is built, because the constructor needs the id, and kept in a local
    // because the scene is moved away before the return.
    const std::uint64_t id = registry.take_next_id();
    Scene scene(
        id, core::engine::CameraOrthographic(0.0f, 0.0f, width, height, -1.0f, 1.0f, 0.0f, true));
    // Clip space, y down: the top edge (v = 0) is y = -1.
    const std::vector<QuadVertex> vertices = {
        {{-1.0f, -1.0f, 0.0f}, {0.0f, 0.0f}},
        {{1.0f, -1.0f, 0.0f}, {1.0f, 0.0f}},
        {{1.0f, 1.0f, 0.0f}, {1.0f, 1.0f}},
        {{-1.0f, 1.0f, 0.0f}, {0.0f, 1.0f}},
    };
    // The two triangles share the diagonal from corner 0 to corner 2: 0, 1, 2 covers the top right
    // half and 2, 3, 0 the bottom left.
    scene.add_mesh(core::engine::Mesh::create(kGradientMesh, vertices,
                                              std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0}));
    scene.add_pipeline(gradient_pipeline(shaders));

    auto builder = scene.entity<GradientUniforms>(kGradientMesh, kGradientPipeline);
    builder.uniform = GradientUniforms{core::engine::animation_time(), {0.0f, 0.0f, 0.0f}};
    // No light in this scene, so no shadow pass to take part in.
    builder.casts_shadow = false;
    builder.build();

    registry.insert(std::move(scene));
    return id;
}

bool advance_gradient(Scene& scene) {
    core::engine::Entity* quad = quad_of(scene);
    if (quad == nullptr) {
        return false;
    }
    // Replaces the whole block, so the three unused floats are written as zeros again along with
    // the new time.
    quad->set_uniforms(GradientUniforms{core::engine::animation_time(), {0.0f, 0.0f, 0.0f}});
    return true;
}

}  // namespace korvel_test
