/*
 * Makes single-colour quads as ordinary scene entities. They share one mesh and one pipeline,
 * registered in the scene under fixed names, and differ in transform and colour; removal needs
 * just the id that creation returned.
 */
#include "engine/quad_object.h"

#include <vector>

#include "embedded/engine_shaders.h"
#include "engine/builtin_drawable.h"
#include "engine/unit_quad.h"
#include "vulkan/records/vertex_layouts.h"

namespace core::engine {

namespace {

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
    // Comes before the builder, which refers to both by name. The mesh and the pipeline are passed
    // as functions, not as finished objects.
    register_builtin(
        scene, kQuadMesh, [] { return unit_quad_mesh(kQuadMesh); }, kQuadPipeline, quad_pipeline);
    // The template argument is the uniform type, so the block holds one vec4, the colour.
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
