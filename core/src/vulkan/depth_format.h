#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/device.h"

#include <array>
#include <functional>

namespace core::vulkan {

// Tried in this order; the first that can be both a depth attachment and sampled (optimal
// tiling) wins, D32_SFLOAT when none can.
inline constexpr std::array<VkFormat, 3> kDepthFormatCandidates = {
    VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT};

VkFormat choose_depth_format(
    const std::function<VkFormatFeatureFlags(VkFormat)>& optimal_tiling_features);

// The depth format of the main pass on the device's GPU.
VkFormat pick_depth_format(const Device& device);

}  // namespace core::vulkan
