#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/device.h"
#include "vulkan/pipeline.h"

#include <memory>

namespace core::vulkan {

// The depth-only pipeline of the shadow pass, plain (model matrix from the object's set) or
// instanced (per-instance position, scale and yaw). Set 0 is the object's shadow set; the
// light's view-projection is a 64-byte vertex push constant.
util::Result<Pipeline> create_shadow_pipeline(std::shared_ptr<Device> device,
                                              VkRenderPass shadow_pass, bool instanced);

}  // namespace core::vulkan
