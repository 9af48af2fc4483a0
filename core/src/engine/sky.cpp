/*
 * Puts one sky entity into a scene and afterwards feeds it from the Sky handle. create_sky
 * registers the quad and the pipeline, builds an entity through the scene and refiles it under a
 * fixed key. The handle holds that key rather than a pointer, and update and remove look the
 * entity up by it. A changed colour or direction therefore reaches the scene only with the next
 * update.
 */
#include "engine/sky.h"

#include <glm/geometric.hpp>

#include <utility>
#include <vector>

#include "embedded/engine_shaders.h"
#include "engine/builtin_drawable.h"
#include "vulkan/records/vertex_layouts.h"

namespace core::engine {

namespace {

struct SkyVertex {
    float pos[3];
};
static_assert(sizeof(SkyVertex) == vulkan::VertexPos::kStride);

Mesh sky_mesh() {
    // The corners span -1 to 1 in x and y, the full width and height of Vulkan's normalised device
    // coordinates.
    const std::vector<SkyVertex> vertices = {
        {{-1.0f, -1.0f, 0.0f}},
        {{-1.0f, 1.0f, 0.0f}},
        {{1.0f, -1.0f, 0.0f}},
        {{1.0f, 1.0f, 0.0f}},
    };
    return Mesh::create(kSkyMesh, vertices, std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3});
}

vulkan::PipelineDesc sky_pipeline() {
    vulkan::PipelineDesc desc = builtin_pipeline(
        kSkyPipeline, embedded::engine_shaders::builtin_sky_vert,
        embedded::engine_shaders::builtin_sky_frag, vulkan::VertexPos::binding_description(0),
        vulkan::VertexPos::attribute_descriptions(0, 0));
    // On the far plane behind everything drawn before it, and never in anyone's way.
    desc.depth_test = true;
    desc.depth_write = false;
    // With plain LESS, a sky fragment at the far depth would fail against a buffer that still
    // holds that same depth.
    desc.depth_compare_op = VK_COMPARE_OP_LESS_OR_EQUAL;
    desc.cull_mode = VK_CULL_MODE_NONE;
    return desc;
}

}  // namespace

glm::vec3 Sky::default_sun_direction() {
    return glm::normalize(glm::vec3(0.3f, 0.7f, 0.2f));
}

SkyUniforms Sky::uniforms() const {
    return SkyUniforms{glm::vec4(sun_direction, 0.0f),
                       glm::vec4(sun_color, 0.0f),
                       glm::vec4(horizon_color, 0.0f),
                       glm::vec4(zenith_color, 0.0f),
                       params,
                       weather,
                       fog_color};
}

bool Sky::update(Scene& scene) {
    // Sixty calls add 1.0, so the clock keeps real time only at 60 updates a second.
    params.x += 1.0f / 60.0f;
    return scene.set_entity_uniforms(entity, uniforms());
}

bool Sky::remove(Scene& scene) const {
    return scene.remove_entity(entity);
}

Sky create_sky(Scene& scene) {
    register_builtin(scene, kSkyMesh, sky_mesh, kSkyPipeline, sky_pipeline);
    auto builder = scene.entity(kSkyMesh, kSkyPipeline);
    builder.casts_shadow = false;
    const std::uint64_t built = builder.build();

    // The entity counter stays where build left it; only the key moves.
    auto node = scene.entities.extract(built);
    Entity entity = std::move(node.mapped());
    // The id stored in the entity has to match the key it is filed under.
    entity.id = kSkyEntity;
    scene.entities.insert_or_assign(kSkyEntity, std::move(entity));

    // Writes the default values at once, so the block is filled before the first update.
    Sky sky;
    (void)scene.set_entity_uniforms(kSkyEntity, sky.uniforms());
    return sky;
}

}  // namespace core::engine
