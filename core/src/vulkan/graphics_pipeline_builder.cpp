/*
 * Collects the fixed-function state, shader stages and vertex layout of a graphics pipeline and
 * turns them into a Pipeline in one final call. start() fills in defaults, the chained steps each
 * consume the builder and hand it on, and build() consumes the last one. The public state structs
 * may also be changed directly between steps. build() links the Vulkan structs by pointer to its
 * own locals and to the builder's members, so these must stay put until the pipeline is created.
 * It also derives a summary of the state, which travels with the Pipeline.
 */
#include "vulkan/graphics_pipeline_builder.h"

#include <array>
#include <utility>

namespace core::vulkan {

namespace {

// A colour write mask of zero would write no channel at all, so both the opaque default and the
// blended attachment must set this.
constexpr VkColorComponentFlags kWriteRgba = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                             VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

}  // namespace

GraphicsPipelineBuilder GraphicsPipelineBuilder::start(VkPipelineCache cache,
                                                       VkSampleCountFlagBits samples) {
    GraphicsPipelineBuilder b;
    b.input_assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    b.input_assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    b.input_assembly.primitiveRestartEnable = VK_FALSE;

    b.rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    b.rasterization.depthClampEnable = VK_FALSE;
    b.rasterization.rasterizerDiscardEnable = VK_FALSE;
    b.rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    b.rasterization.cullMode = VK_CULL_MODE_BACK_BIT;
    b.rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    b.rasterization.depthBiasEnable = VK_FALSE;
    b.rasterization.depthBiasConstantFactor = 0.0f;
    b.rasterization.depthBiasClamp = 0.0f;
    b.rasterization.depthBiasSlopeFactor = 0.0f;
    // Any other width needs the wideLines device feature.
    b.rasterization.lineWidth = 1.0f;

    b.depth_stencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // Vulkan writes no depth while the test is off, so a caller that wants depth writes enables
    // both flags. One that wants real testing also replaces the compare op, because ALWAYS lets
    // every fragment pass.
    b.depth_stencil.depthTestEnable = VK_FALSE;
    b.depth_stencil.depthWriteEnable = VK_FALSE;
    b.depth_stencil.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    b.depth_stencil.depthBoundsTestEnable = VK_FALSE;
    b.depth_stencil.stencilTestEnable = VK_FALSE;
    b.depth_stencil.minDepthBounds = 0.0f;
    b.depth_stencil.maxDepthBounds = 0.0f;

    b.pipeline_cache = cache;
    b.samples = samples;
    return b;
}

GraphicsPipelineBuilder GraphicsPipelineBuilder::add_stage(VkShaderModule module,
                                                           VkShaderStageFlagBits stage,
                                                           std::string entry_point) && {
    // The builder keeps its own copy of the entry point's text, because build() hands Vulkan a
    // pointer to it. The module is only a borrowed handle and must stay valid until build()
    // returns.
    stages.push_back(ShaderStage{stage, module, std::move(entry_point)});
    // The step runs on an rvalue and moves the whole state into the result. A builder held in a
    // variable therefore needs std::move for the call, and the result has to be kept.
    return std::move(*this);
}

GraphicsPipelineBuilder GraphicsPipelineBuilder::with_vertex_input(
    std::vector<VkVertexInputBindingDescription> bindings,
    std::vector<VkVertexInputAttributeDescription> attributes) && {
    vertex_bindings = std::move(bindings);
    vertex_attributes = std::move(attributes);
    return std::move(*this);
}

GraphicsPipelineBuilder GraphicsPipelineBuilder::with_alpha_blending() && {
    // With source alpha 0.5, a source colour of 1.0 over 0.2 gives 0.5 + 0.1 = 0.6. Alpha
    // accumulates instead of being scaled by itself: 0.5 over 0.5 gives 0.5 + 0.25 = 0.75.
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = kWriteRgba;
    // Assigning replaces whatever list was there, so calling this twice still leaves one
    // attachment. A non-empty list also keeps build() from adding its opaque default and from
    // setting hides_below.
    color_blend_attachments = {blend};
    alpha_blend = true;
    return std::move(*this);
}

// Bindings listed as 2 (instance), 0 (vertex), 1 (vertex) give vertex 0 and instance 2: the first
// of each rate in list order wins, not the lowest number. The found flags are needed because 0 is
// itself a valid binding number, so the value alone cannot show whether one was seen.
Pipeline::Info vertex_input_bindings(const std::vector<VkVertexInputBindingDescription>& bindings) {
    Pipeline::Info info;
    bool vertex_found = false;
    bool instance_found = false;
    for (const auto& b : bindings) {
        if (!vertex_found && b.inputRate == VK_VERTEX_INPUT_RATE_VERTEX) {
            info.vertex_binding = b.binding;
            vertex_found = true;
        } else if (!instance_found && b.inputRate == VK_VERTEX_INPUT_RATE_INSTANCE) {
            info.instance_binding = b.binding;
            instance_found = true;
        }
    }
    return info;
}

util::Result<Pipeline> GraphicsPipelineBuilder::build(
    std::shared_ptr<Device> device, VkRenderPass render_pass, SharedSetLayouts set_layouts,
    SetBindingLists set_bindings, const std::vector<VkPushConstantRange>& push_constant_ranges) && {
    // Works on a copy so that the member stays empty when the default is added; the hides_below
    // test further down relies on that emptiness.
    std::vector<VkPipelineColorBlendAttachmentState> attachments = color_blend_attachments;
    if (attachments.empty()) {
        VkPipelineColorBlendAttachmentState opaque{};
        opaque.blendEnable = VK_FALSE;
        opaque.colorWriteMask = kWriteRgba;
        attachments.push_back(opaque);
    }
    VkPipelineColorBlendStateCreateInfo blending{};
    blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blending.logicOpEnable = VK_FALSE;
    // Vulkan expects this count to match the colour attachments of the subpass, so the default of
    // one suits a render pass with a single colour attachment.
    blending.attachmentCount = static_cast<std::uint32_t>(attachments.size());
    blending.pAttachments = attachments.data();

    // Both dynamic: the values here are never read.
    const VkViewport viewport{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const VkRect2D scissor{};
    VkPipelineViewportStateCreateInfo viewport_state{};
    viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the rectangles are dynamic; the counts are still baked into the pipeline and must be
    // given here.
    viewport_state.viewportCount = 1;
    viewport_state.pViewports = &viewport;
    viewport_state.scissorCount = 1;
    viewport_state.pScissors = &scissor;
    // Whoever records with this pipeline has to set both the viewport and the scissor before the
    // first draw.
    const std::array<VkDynamicState, 2> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT,
                                                       VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size());
    dynamic.pDynamicStates = dynamic_states.data();

    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // Must agree with the sample count of the attachments in the render pass's subpass.
    multisample.rasterizationSamples = samples;
    multisample.sampleShadingEnable = VK_FALSE;
    multisample.alphaToCoverageEnable = VK_FALSE;
    multisample.alphaToOneEnable = VK_FALSE;

    // The layout comes before the pipeline because the create info needs its handle. The set
    // layouts are moved away only at the end, when the Pipeline takes them over.
    KTRY_ASSIGN(auto layout, create_pipeline_layout(device, set_layouts, push_constant_ranges));

    VkPipelineVertexInputStateCreateInfo vertex_input{};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertex_input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(vertex_bindings.size());
    vertex_input.pVertexBindingDescriptions = vertex_bindings.data();
    vertex_input.vertexAttributeDescriptionCount =
        static_cast<std::uint32_t>(vertex_attributes.size());
    vertex_input.pVertexAttributeDescriptions = vertex_attributes.data();
    // This call returns a whole Info, so it comes first and the remaining fields are filled in on
    // top of it.
    Pipeline::Info info = vertex_input_bindings(vertex_bindings);
    info.bind_point = Pipeline::kGraphicsBindPoint;
    info.alpha_blend = alpha_blend;
    info.depth_write = depth_stencil.depthWriteEnable == VK_TRUE;
    // True only if nothing in the state could let earlier drawing show through: the shaders
    // promise an opaque quad, no attachment was set explicitly, no depth test can reject
    // fragments, and polygons are filled and really rasterised. An explicit attachment list turns
    // it off even when its blending is disabled.
    info.hides_below = opaque_quad && color_blend_attachments.empty() &&
                       depth_stencil.depthTestEnable == VK_FALSE &&
                       rasterization.polygonMode == VK_POLYGON_MODE_FILL &&
                       rasterization.rasterizerDiscardEnable == VK_FALSE;
    info.cull_mode = rasterization.cullMode;
    info.front_face = rasterization.frontFace;

    std::vector<VkPipelineShaderStageCreateInfo> stage_infos;
    stage_infos.reserve(stages.size());
    // Iterating by reference matters: pName points into the string held by the stage, and a
    // per-iteration copy would leave it dangling.
    for (const ShaderStage& s : stages) {
        VkPipelineShaderStageCreateInfo stage{};
        stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stage.stage = s.stage;
        stage.module = s.module;
        stage.pName = s.entry_point.c_str();
        stage_infos.push_back(stage);
    }

    VkGraphicsPipelineCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    create.stageCount = static_cast<std::uint32_t>(stage_infos.size());
    create.pStages = stage_infos.data();
    create.pVertexInputState = &vertex_input;
    create.pInputAssemblyState = &input_assembly;
    // Null is allowed because no tessellation stages are used.
    create.pTessellationState = nullptr;
    create.pViewportState = &viewport_state;
    create.pRasterizationState = &rasterization;
    create.pMultisampleState = &multisample;
    create.pDepthStencilState = &depth_stencil;
    create.pColorBlendState = &blending;
    create.pDynamicState = &dynamic;
    create.layout = layout.handle();
    create.renderPass = render_pass;
    create.subpass = 0;
    // A null handle with index -1 means that the pipeline derives from no other.
    create.basePipelineHandle = VK_NULL_HANDLE;
    create.basePipelineIndex = -1;

    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult result = device->fns().vkCreateGraphicsPipelines(
        device->handle(), pipeline_cache, 1, &create, nullptr, &pipeline);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);  // the layout goes with `layout`
    }
    // The device reference is given up only here, after its last use above. From now on the
    // Pipeline owns both the layout and the pipeline handle.
    return Pipeline(std::move(set_layouts), std::move(set_bindings), push_constant_ranges,
                    std::move(layout), PipelineHandle(std::move(device), pipeline), info);
}

}  // namespace core::vulkan
