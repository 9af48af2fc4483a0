/*
 * Builds the pipeline description shared by the built-in drawables from a name, two embedded
 * shaders and a vertex layout.
 */
#include "engine/builtin_drawable.h"

#include <utility>

namespace core::engine {

vulkan::PipelineDesc builtin_pipeline(std::string name, const util::EmbeddedBlob& vertex_spirv,
                                      const util::EmbeddedBlob& fragment_spirv,
                                      std::vector<VkVertexInputBindingDescription> bindings,
                                      std::vector<VkVertexInputAttributeDescription> attributes) {
    const auto vertex = vertex_spirv.bytes();
    const auto fragment = fragment_spirv.bytes();
    // One uniform buffer at binding 0, visible to both stages, so either shader can read the
    // object's block.
    const VkDescriptorSetLayoutBinding object_block{
        0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
        VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    return vulkan::PipelineDesc::create(std::move(name))
        .with_shaders({vertex.begin(), vertex.end()}, {fragment.begin(), fragment.end()})
        .with_vertex_input(std::move(bindings), std::move(attributes))
        .with_set_layout(0, {})
        .with_set_layout(1, {object_block});
}

}  // namespace core::engine
