/*
 * Builds a Vulkan compute pipeline from one shader stage and wraps it, with its layout, in the
 * `Pipeline` type. The layout is made first because the create info needs its handle, and
 * ownership of the layouts, bindings and device moves into the result only once Vulkan has
 * succeeded.
 */
#include "vulkan/compute_pipeline.h"

#include "util/log.h"

#include <utility>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::pipeline";

}  // namespace

util::Result<Pipeline> create_compute_pipeline(
    const ShaderStage& stage, std::shared_ptr<Device> device, SharedSetLayouts set_layouts,
    SetBindingLists set_bindings, const std::vector<VkPushConstantRange>& push_constant_ranges) {
    // `device` and `set_layouts` are not moved here, since both are needed again below.
    KTRY_ASSIGN(auto layout, create_pipeline_layout(device, set_layouts, push_constant_ranges));

    VkComputePipelineCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    create.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    create.stage.stage = stage.stage;
    create.stage.module = stage.module;
    // Points into `stage`, which must outlive the create call.
    create.stage.pName = stage.entry_point.c_str();
    create.layout = layout.handle();
    // A null handle with index -1 means the pipeline derives from no other.
    create.basePipelineHandle = VK_NULL_HANDLE;
    create.basePipelineIndex = -1;

    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult result = device->fns().vkCreateComputePipelines(device->handle(), VK_NULL_HANDLE,
                                                                   1, &create, nullptr, &pipeline);
    if (result != VK_SUCCESS) {
        KLOG_ERROR(kTarget, "create_compute_pipelines failed: {}", util::vk_result_text(result));
        return util::Error::vk(result);  // the layout goes with `layout`
    }
    Pipeline::Info info;
    info.bind_point = Pipeline::kComputeBindPoint;
    // Compute reads no vertex input and blends nothing, so these stay zero and false.
    info.vertex_binding = 0;
    info.instance_binding = 0;
    info.alpha_blend = false;
    return Pipeline(std::move(set_layouts), std::move(set_bindings), push_constant_ranges,
                    std::move(layout), PipelineHandle(std::move(device), pipeline), info);
}

}  // namespace core::vulkan
