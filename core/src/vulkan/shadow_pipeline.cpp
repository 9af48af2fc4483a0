/*
 * Assembles the graphics pipeline that writes shadow depth, in a plain and an instanced variant.
 * The set layout and both shader modules are made first, then the vertex input is put together,
 * and a builder combines them with rasterization and depth state for the given shadow pass. The
 * instanced flag switches the vertex shader, the extra vertex binding and the culling together,
 * and these must keep matching. A step that fails returns its error before the pipeline is built.
 */
#include "vulkan/shadow_pipeline.h"

#include "embedded/vulkan_shaders.h"
#include "vulkan/graphics_pipeline_builder.h"
#include "vulkan/records/vertex_layouts.h"
#include "vulkan/shader_module.h"

#include <vector>

namespace core::vulkan {

namespace {

constexpr std::uint32_t kVertexBinding = 0;
constexpr std::uint32_t kInstanceBinding = 1;
// One 4x4 matrix of 4-byte floats: 16 * 4 = 64.
constexpr std::uint32_t kLightMatrixBytes = 64;

}  // namespace

util::Result<Pipeline> create_shadow_pipeline(std::shared_ptr<Device> device,
                                              VkRenderPass shadow_pass, bool instanced) {
    const VkDescriptorSetLayoutBinding object_binding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                                      VK_SHADER_STAGE_VERTEX_BIT, nullptr};
    KTRY_ASSIGN(auto set_layout, DescriptorSetLayout::create(device, {&object_binding, 1}));

    // Both modules go when this function returns, built or not.
    KTRY_ASSIGN(auto vertex,
                create_owned_shader_module(
                    device, instanced ? embedded::vulkan_shaders::shadow_instanced_vert.bytes()
                                      : embedded::vulkan_shaders::shadow_vert.bytes()));
    KTRY_ASSIGN(auto fragment,
                create_owned_shader_module(device, embedded::vulkan_shaders::shadow_frag.bytes()));

    // Per-vertex attributes take locations 0 to 2 and the instance attributes below take 3 and 4.
    // Both lists end up in one vertex input state, where a location may appear only once.
    std::vector<VkVertexInputBindingDescription> bindings =
        VertexVec4x3::binding_description(kVertexBinding);
    std::vector<VkVertexInputAttributeDescription> attributes =
        VertexVec4x3::attribute_descriptions(kVertexBinding, 0, 1, 2);
    if (instanced) {
        for (const auto& b : InstanceVec4x2::binding_description(kInstanceBinding)) {
            bindings.push_back(b);
        }
        for (const auto& a : InstanceVec4x2::attribute_descriptions(kInstanceBinding, 3, 4)) {
            attributes.push_back(a);
        }
    }

    // Made with the context, before its pipeline cache exists; single-sampled like the map.
    GraphicsPipelineBuilder builder =
        GraphicsPipelineBuilder::start(VK_NULL_HANDLE, VK_SAMPLE_COUNT_1_BIT)
            .add_stage(vertex.handle(), VK_SHADER_STAGE_VERTEX_BIT, "main")
            .add_stage(fragment.handle(), VK_SHADER_STAGE_FRAGMENT_BIT, "main")
            .with_vertex_input(std::move(bindings), std::move(attributes));
    builder.rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    builder.rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // Instances are yawed freely, so either face may point at the light.
    builder.rasterization.cullMode = instanced ? VK_CULL_MODE_NONE : VK_CULL_MODE_BACK_BIT;
    builder.depth_stencil.depthTestEnable = VK_TRUE;
    builder.depth_stencil.depthWriteEnable = VK_TRUE;
    // Keeps the depth nearest to the light; a fragment at exactly the stored depth still passes.
    builder.depth_stencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;

    // Only the vertex stage is named, so a push of the light matrix must use exactly that stage
    // flag.
    const std::vector<VkPushConstantRange> ranges{
        VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT, 0, kLightMatrixBytes}};
    // As the only entry, this layout becomes set 0.
    SharedSetLayouts set_layouts{std::make_shared<DescriptorSetLayout>(std::move(set_layout))};
    // The device pointer is moved only here, after the layout and the modules were given copies.
    return std::move(builder).build(std::move(device), shadow_pass, std::move(set_layouts),
                                    SetBindingLists{{0}}, ranges);
}

}  // namespace core::vulkan
