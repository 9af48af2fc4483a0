#pragma once

// Scenes for the offscreen-render tests: full-screen quads drawn with the "offscreen_tint"
// pipeline (texture + tint + u/v ramps), built through the scene API only.

#include "embedded/test_shaders.h"
#include "engine/camera_orthographic.h"
#include "engine/scene.h"
#include "support/embedded_bytes.h"
#include "vulkan/records/vertex_layouts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel_test {

inline constexpr const char* kTintPipeline = "offscreen_tint";
inline constexpr const char* kThreeSetPipeline = "offscreen_three";
inline constexpr const char* kQuadMesh = "offscreen_quad";

// Follows the model matrix in the per-object block.
struct TintBlock {
    std::array<float, 4> tint{};
    std::array<float, 4> ramp{};
};

inline VkDescriptorSetLayoutBinding layout_binding(std::uint32_t number, VkDescriptorType type,
                                                   std::uint32_t count = 1) {
    return {number, type, count, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
            nullptr};
}

inline core::vulkan::PipelineDesc quad_pipeline(const std::string& name,
                                                const core::util::EmbeddedBlob& vert,
                                                const core::util::EmbeddedBlob& frag) {
    using core::vulkan::VertexPosTex;
    auto desc = core::vulkan::PipelineDesc::create(name)
                    .with_shaders(blob(vert), blob(frag))
                    .with_vertex_input(VertexPosTex::binding_description(0),
                                       VertexPosTex::attribute_descriptions(0, 0, 1));
    desc.cull_mode = VK_CULL_MODE_NONE;
    return desc;
}

// Set 1: the block at 0 and the texture at 1.
inline core::vulkan::PipelineDesc tint_pipeline() {
    return quad_pipeline(kTintPipeline, embedded::test_shaders::offscreen_tint_vert,
                         embedded::test_shaders::offscreen_tint_frag)
        .with_set_layout(1, {layout_binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER),
                             layout_binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)});
}

// Set 1 the material set (8 textures, a block), set 2 the object's block.
inline core::vulkan::PipelineDesc three_set_pipeline() {
    return quad_pipeline(kThreeSetPipeline, embedded::test_shaders::offscreen_three_vert,
                         embedded::test_shaders::offscreen_three_frag)
        .with_set_layout(1, {layout_binding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8),
                             layout_binding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)})
        .with_set_layout(2, {layout_binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)});
}

struct QuadVertex {
    float pos[3];
    float tex[2];
};

// A scene with the quad mesh and both pipelines, and no entities yet.
inline core::engine::Scene quad_scene(std::uint64_t id = 1) {
    core::engine::Scene scene(
        id, core::engine::CameraOrthographic(0.0f, 0.0f, 64.0f, 64.0f, -1.0f, 1.0f, 0.0f, true));
    // Clip space, y down: v = 0 is the top edge.
    const std::vector<QuadVertex> vertices = {
        {{-1.0f, -1.0f, 0.0f}, {0.0f, 0.0f}},
        {{1.0f, -1.0f, 0.0f}, {1.0f, 0.0f}},
        {{1.0f, 1.0f, 0.0f}, {1.0f, 1.0f}},
        {{-1.0f, 1.0f, 0.0f}, {0.0f, 1.0f}},
    };
    scene.add_mesh(core::engine::Mesh::create(kQuadMesh, vertices,
                                              std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0}));
    scene.add_pipeline(tint_pipeline());
    scene.add_pipeline(three_set_pipeline());
    return scene;
}

inline std::uint64_t add_quad(core::engine::Scene& scene, const TintBlock& block,
                              std::optional<std::string> texture = std::nullopt,
                              const std::string& pipeline = kTintPipeline,
                              const std::string& mesh = kQuadMesh) {
    auto builder = scene.entity<TintBlock>(mesh, pipeline);
    builder.uniform = block;
    builder.texture = std::move(texture);
    builder.casts_shadow = false;
    return builder.build();
}

}  // namespace korvel_test
