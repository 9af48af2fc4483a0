#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"

namespace core::vulkan {

inline constexpr const char* kNoMemoryTypeText = "Failed to find suitable memory type";

// The lowest-indexed memory type whose bit is set in `allowed_bits` and whose flags contain
// every `wanted` flag; the error text "Failed to find suitable memory type" when none does.
util::Result<uint32_t> find_memory_type(const VkPhysicalDeviceMemoryProperties& properties,
                                        uint32_t allowed_bits, VkMemoryPropertyFlags wanted);

}  // namespace core::vulkan
