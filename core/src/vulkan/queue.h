#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>

namespace core::vulkan {

// A device queue with the family it belongs to; command pools used with it must be of the
// same family.
struct Queue {
    VkQueue handle = VK_NULL_HANDLE;
    uint32_t family_index = 0;
};

}  // namespace core::vulkan
