#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"

#include <cstdint>

namespace core::vulkan {

// The longest image side a GPU renders: the least of its 2D image and framebuffer limits.
std::uint32_t image_side_limit(const VkPhysicalDeviceLimits& limits);

// The longest image side that any GPU with a graphics queue renders, asked of an instance made
// for the question alone and gone again. A size above it fails on whichever GPU a renderer
// picks, so it can be refused before a window or a target is made for it. An error when there
// is no Vulkan or no such GPU.
util::Result<std::uint32_t> largest_image_side();

}  // namespace core::vulkan
