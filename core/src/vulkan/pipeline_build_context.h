#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/descriptor_set.h"
#include "vulkan/device.h"

#include <memory>

namespace core::vulkan {

// Everything a pipeline build needs besides its description. A small value copied into every
// build, so a build can run on any thread without touching the renderer's state.
struct PipelineBuildContext {
    std::shared_ptr<Device> device;
    // Layout of descriptor set 0 (frame uniforms at binding 0, shadow map at binding 1).
    std::shared_ptr<DescriptorSetLayout> frame_set_layout;
    // The main render pass; graphics pipelines use its subpass 0.
    VkRenderPass render_pass = VK_NULL_HANDLE;
    // Null when the renderer runs without a pipeline cache.
    VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
};

}  // namespace core::vulkan
