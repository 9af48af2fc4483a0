#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/pipeline.h"
#include "vulkan/shader_stage.h"

#include <memory>
#include <vector>

namespace core::vulkan {

// A compute pipeline with its own layout. Created without a pipeline cache, even when the
// renderer has one. A failed creation is logged ("create_compute_pipelines failed: {}") and
// returned as the Vulkan code, with the layout destroyed. The shader module stays the caller's.
util::Result<Pipeline> create_compute_pipeline(
    const ShaderStage& stage, std::shared_ptr<Device> device, SharedSetLayouts set_layouts,
    SetBindingLists set_bindings, const std::vector<VkPushConstantRange>& push_constant_ranges);

}  // namespace core::vulkan
