/*
 * Keeps the process-wide requested sample count and matches a request against what the GPU
 * supports. The stored count is not read by the two choosing functions; their caller passes the
 * request in.
 */
#include "vulkan/msaa_samples.h"

#include <atomic>

namespace core::vulkan {

namespace {
std::atomic<uint32_t> g_requested_samples{1};
}

void set_requested_msaa_samples(uint32_t count) {
    g_requested_samples.store(count == 0 ? 1 : count);
}

uint32_t requested_msaa_samples() {
    return g_requested_samples.load();
}

VkSampleCountFlagBits choose_msaa_samples(uint32_t requested, VkSampleCountFlags supported) {
    // Tried from high to low, so the first hit is the largest: a request of 6 where 2, 4 and 8 are
    // supported fails 8 and returns 4.
    for (VkSampleCountFlagBits count :
         {VK_SAMPLE_COUNT_8_BIT, VK_SAMPLE_COUNT_4_BIT, VK_SAMPLE_COUNT_2_BIT}) {
        if (requested >= static_cast<uint32_t>(count) && (supported & count) != 0) {
            return count;
        }
    }
    return VK_SAMPLE_COUNT_1_BIT;
}

VkSampleCountFlagBits pick_msaa_samples(const Instance& instance, VkPhysicalDevice physical_device,
                                        uint32_t requested) {
    VkPhysicalDeviceProperties properties{};
    instance.fns().vkGetPhysicalDeviceProperties(physical_device, &properties);
    const VkSampleCountFlags supported = properties.limits.framebufferColorSampleCounts &
                                         properties.limits.framebufferDepthSampleCounts;
    return choose_msaa_samples(requested, supported);
}

}  // namespace core::vulkan
