#pragma once

#include <vulkan/vulkan_core.h>

namespace core::vulkan {

// A layout change of mip level 0, layer 0 of a colour image, both queue families ignored.
VkImageMemoryBarrier color_barrier(VkImage image, VkAccessFlags src_access,
                                   VkAccessFlags dst_access, VkImageLayout old_layout,
                                   VkImageLayout new_layout);

}  // namespace core::vulkan
