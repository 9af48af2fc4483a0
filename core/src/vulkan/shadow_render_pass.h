#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/device.h"
#include "vulkan/shadow_map_target.h"

#include <memory>

namespace core::vulkan {

// The depth-only pass that fills shadow maps; the map ends in SHADER_READ_ONLY_OPTIMAL.
util::Result<RenderPassHandle> create_shadow_render_pass(std::shared_ptr<Device> device,
                                                         VkFormat depth_format);

}  // namespace core::vulkan
