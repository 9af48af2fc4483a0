#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/swapchain.h"

namespace core::vulkan {

// Whether a swapchain of `extent`, made for `pre_transform`, still fits the viewport: the
// viewport's width and height in whole pixels (truncated, saturating), exchanged for a quarter
// turn, equal the extent.
bool viewport_fits_swapchain(VkExtent2D extent, VkSurfaceTransformFlagBitsKHR pre_transform,
                             const ViewRect& viewport);

}  // namespace core::vulkan
