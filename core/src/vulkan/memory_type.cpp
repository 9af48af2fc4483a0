/*
 * Scans the memory types from index 0 and returns the first that passes both tests; with
 * allowed_bits 0b0110, type 0 is skipped whatever its flags.
 */
#include "vulkan/memory_type.h"

namespace core::vulkan {

util::Result<uint32_t> find_memory_type(const VkPhysicalDeviceMemoryProperties& properties,
                                        uint32_t allowed_bits, VkMemoryPropertyFlags wanted) {
    for (uint32_t i = 0; i < properties.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
        if ((allowed_bits & (1u << i)) != 0 &&
            (properties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return i;
        }
    }
    return util::Error::text(kNoMemoryTypeText);
}

}  // namespace core::vulkan
