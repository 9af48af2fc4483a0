/*
 * Compares a format with three named ones; any other, such as R8G8B8A8_UNORM, yields false twice.
 */
#include "vulkan/capture_pending.h"

namespace core::vulkan {

CaptureFormat capture_format(VkFormat format) {
    return {format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB,
            format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_R8G8B8A8_SRGB};
}

}  // namespace core::vulkan
