#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/pipeline.h"
#include "vulkan/shader_stage.h"

#include <memory>
#include <string>
#include <vector>

namespace core::vulkan {

// The state of one graphics pipeline under construction, passed from step to step by value.
// Every graphics pipeline shares the rest: one dynamic viewport and scissor, no tessellation,
// subpass 0 of the given render pass.
struct GraphicsPipelineBuilder {
    std::vector<ShaderStage> stages;
    std::vector<VkVertexInputBindingDescription> vertex_bindings;
    std::vector<VkVertexInputAttributeDescription> vertex_attributes;
    // Empty: one opaque attachment writing R, G, B and A.
    std::vector<VkPipelineColorBlendAttachmentState> color_blend_attachments;
    VkPipelineInputAssemblyStateCreateInfo input_assembly{};
    VkPipelineRasterizationStateCreateInfo rasterization{};
    VkPipelineDepthStencilStateCreateInfo depth_stencil{};
    VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    bool alpha_blend = false;
    // The shaders promise PipelineDesc::opaque_quad.
    bool opaque_quad = false;

    // Triangle lists, filled back-face-culled counter-clockwise polygons, line width 1, no depth
    // test or write (compare op ALWAYS), no stencil, no blending.
    static GraphicsPipelineBuilder start(VkPipelineCache cache, VkSampleCountFlagBits samples);

    // Appends a stage with no flags and no specialisation.
    GraphicsPipelineBuilder add_stage(VkShaderModule module, VkShaderStageFlagBits stage,
                                      std::string entry_point) &&;
    // Replaces both vertex-input lists.
    GraphicsPipelineBuilder with_vertex_input(
        std::vector<VkVertexInputBindingDescription> bindings,
        std::vector<VkVertexInputAttributeDescription> attributes) &&;
    // One attachment with straight alpha blending: colour = src × SRC_ALPHA + dst ×
    // ONE_MINUS_SRC_ALPHA, alpha = src × ONE + dst × ONE_MINUS_SRC_ALPHA.
    GraphicsPipelineBuilder with_alpha_blending() &&;

    // Creates the pipeline layout and the pipeline (through `pipeline_cache`). Nothing made
    // here survives a failure, which returns the Vulkan code. The shader modules stay the
    // caller's.
    util::Result<Pipeline> build(std::shared_ptr<Device> device, VkRenderPass render_pass,
                                 SharedSetLayouts set_layouts, SetBindingLists set_bindings,
                                 const std::vector<VkPushConstantRange>& push_constant_ranges) &&;
};

// The first per-vertex and per-instance binding numbers (0 and 1 when there is none).
Pipeline::Info vertex_input_bindings(const std::vector<VkVertexInputBindingDescription>& bindings);

}  // namespace core::vulkan
