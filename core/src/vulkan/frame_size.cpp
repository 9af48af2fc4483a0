/*
 * Compares the viewport's size, turned by rotated_size for the pre-transform, with the swapchain's
 * extent, exactly on both axes.
 */
#include "vulkan/frame_size.h"

namespace core::vulkan {

bool viewport_fits_swapchain(VkExtent2D extent, VkSurfaceTransformFlagBitsKHR pre_transform,
                             const ViewRect& viewport) {
    const VkExtent2D wanted = rotated_size(viewport, pre_transform);
    return wanted.width == extent.width && wanted.height == extent.height;
}

}  // namespace core::vulkan
