/*
 * Builds a cube of one colour and places it in a scene as an entity. create_debug_cube hands
 * register_builtin one builder for the mesh and one for the pipeline, each under a fixed name,
 * then builds an entity that refers to both names. The returned handle keeps the entity's id,
 * through which it later moves or removes the cube.
 */
#include "engine/debug_cube.h"

#include <array>
#include <vector>

#include "embedded/engine_shaders.h"
#include "engine/builtin_drawable.h"
#include "vulkan/records/vertex_layouts.h"

namespace core::engine {

namespace {

// Eight floats make 32 bytes. The size must equal the stride the pipeline's binding uses, or the
// vertices after the first would be read at wrong offsets.
struct CubeVertex {
    float pos[3];
    float unused;  // the colour starts at byte 16
    float color[4];
};
static_assert(sizeof(CubeVertex) == vulkan::VertexPosColor::kStride);

Mesh cube_mesh(glm::vec4 color) {
    constexpr std::array<std::array<float, 3>, 8> corners = {{
        {-1.0f, -1.0f, -1.0f},
        {-1.0f, -1.0f, 1.0f},
        {1.0f, -1.0f, 1.0f},
        {1.0f, -1.0f, -1.0f},
        {-1.0f, 1.0f, -1.0f},
        {-1.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, -1.0f},
    }};
    std::vector<CubeVertex> vertices;
    vertices.reserve(corners.size());
    for (const auto& c : corners) {
        vertices.push_back({{c[0], c[1], c[2]}, 0.0f, {color.r, color.g, color.b, color.a}});
    }
    // Two triangles per face over the eight shared corners: 0, 3, 1 and 1, 3, 2 cover the face at
    // y = -1.
    std::vector<std::uint32_t> indices = {0, 3, 1, 1, 3, 2, 1, 2, 5, 5, 2, 6, 5, 6, 4, 4, 6, 7,
                                          3, 0, 7, 7, 0, 4, 0, 1, 4, 4, 1, 5, 2, 3, 6, 6, 3, 7};
    return Mesh::create(kDebugCubeMesh, vertices, std::move(indices));
}

vulkan::PipelineDesc cube_pipeline() {
    vulkan::PipelineDesc desc = builtin_pipeline(
        kDebugCubePipeline, embedded::engine_shaders::builtin_cube_vert,
        embedded::engine_shaders::builtin_cube_frag, vulkan::VertexPosColor::binding_description(0),
        vulkan::VertexPosColor::attribute_descriptions(0, 0, 1));
    desc.depth_test = true;
    desc.depth_write = true;
    desc.depth_compare_op = VK_COMPARE_OP_LESS_OR_EQUAL;
    return desc;
}

}  // namespace

DebugCube create_debug_cube(Scene& scene, glm::vec3 position, glm::vec3 scale, glm::vec4 color) {
    // The mesh builder captures color by reference, so it must not run after this function has
    // returned.
    register_builtin(
        scene, kDebugCubeMesh, [&] { return cube_mesh(color); }, kDebugCubePipeline,
        [] { return cube_pipeline(); });
    auto builder = scene.entity(kDebugCubeMesh, kDebugCubePipeline);
    builder.transform.translation = position;
    builder.transform.scale = scale;
    DebugCube cube;
    cube.color = color;
    cube.entity = builder.build();
    cube.position = position;
    cube.scale = scale;
    return cube;
}

void DebugCube::update_transform(Scene& scene) const {
    (void)scene.set_entity_transform(entity, position, scale);
}

bool DebugCube::remove(Scene& scene) const {
    return scene.remove_entity(entity);
}

}  // namespace core::engine
