/*
 * Describes the graphics pipeline for a scene drawn as one quad: two embedded shaders, vertices
 * with position and texture coordinates, an empty set 0, and the object block in set 1. This is a
 * description alone; adding it to an engine scene is left to the caller.
 */
#include "scenes/scene_quad.h"

#include <utility>
#include <vector>

#include "embedded/app_assets.h"
#include "vulkan/records/vertex_layouts.h"

namespace drelvane {

namespace {

// Copies the embedded bytes into a vector, so the description doesn't depend on the blob.
std::vector<std::uint8_t> copy_of(const core::util::EmbeddedBlob& blob) {
    return {blob.data, blob.data + blob.size};
}

}  // namespace

core::vulkan::PipelineDesc scene_quad_pipeline(std::string name,
                                               const core::util::EmbeddedBlob& fragment,
                                               SceneTexture texture) {
    return scene_quad_pipeline(std::move(name), embedded::app_assets::scene_quad_vert, fragment,
                               texture);
}

core::vulkan::PipelineDesc scene_quad_pipeline(std::string name,
                                               const core::util::EmbeddedBlob& vertex,
                                               const core::util::EmbeddedBlob& fragment,
                                               SceneTexture texture) {
    using core::vulkan::VertexPosTex;
    // Binding 0 is the object block, made visible to both stages because the two shaders share it.
    core::vulkan::PipelineDesc::SetBindings object = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
         VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    // With Noise the layout gains a sampler at binding 1, so an entity using this pipeline needs a
    // texture attached, as build_quad_entity does.
    if (texture == SceneTexture::Noise) {
        object.push_back({1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                          VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
    }
    auto desc = core::vulkan::PipelineDesc::create(std::move(name))
                    .with_shaders(copy_of(vertex), copy_of(fragment))
                    .with_vertex_input(VertexPosTex::binding_description(0),
                                       VertexPosTex::attribute_descriptions(0, 0, 1))
                    .with_set_layout(0, {})
                    .with_set_layout(1, std::move(object));
    desc.cull_mode = VK_CULL_MODE_FRONT_BIT;
    // No scene shader discards or blends: a scene over the whole window hides what lies under.
    desc.opaque_quad = true;
    return desc;
}

}  // namespace drelvane
