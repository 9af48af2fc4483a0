/*
 * Finds the longest image side usable on this machine by asking every GPU with a graphics queue
 * and keeping the largest answer. The library and instance it opens are locals, released on each
 * return path.
 */
#include "vulkan/image_limit.h"

#include "vulkan/instance.h"
#include "vulkan/loader.h"

#include <algorithm>
#include <vector>

namespace core::vulkan {

std::uint32_t image_side_limit(const VkPhysicalDeviceLimits& limits) {
    // The smallest limit governs: with a 2D limit of 16384 and framebuffer limits of 16384 by
    // 8192, the answer is 8192.
    return std::min(
        {limits.maxImageDimension2D, limits.maxFramebufferWidth, limits.maxFramebufferHeight});
}

util::Result<std::uint32_t> largest_image_side() {
    KTRY_ASSIGN(auto library, VulkanLibrary::load());
    InstanceConfig config;
    config.application_name = "Korvel image limit";
    KTRY_ASSIGN(auto instance, Instance::create(std::move(library), config));
    const InstanceFunctions& fns = instance->fns();
    std::uint32_t count = 0;
    if (const VkResult r = fns.vkEnumeratePhysicalDevices(instance->handle(), &count, nullptr);
        r != VK_SUCCESS) {
        return util::Error::vk(r);
    }
    std::vector<VkPhysicalDevice> gpus(count);
    // VK_INCOMPLETE means a GPU was added after the count was taken; the handles that fit are
    // still valid.
    if (const VkResult r = fns.vkEnumeratePhysicalDevices(instance->handle(), &count, gpus.data());
        r != VK_SUCCESS && r != VK_INCOMPLETE) {
        return util::Error::vk(r);
    }
    // The second call may also return fewer handles than the first announced, so the unused tail
    // is cut off.
    gpus.resize(count);
    std::uint32_t largest = 0;
    for (VkPhysicalDevice gpu : gpus) {
        std::uint32_t families = 0;
        fns.vkGetPhysicalDeviceQueueFamilyProperties(gpu, &families, nullptr);
        std::vector<VkQueueFamilyProperties> props(families);
        fns.vkGetPhysicalDeviceQueueFamilyProperties(gpu, &families, props.data());
        const bool graphics = std::any_of(props.begin(), props.end(), [](const auto& family) {
            return (family.queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
        });
        if (!graphics) {
            continue;
        }
        VkPhysicalDeviceProperties properties{};
        fns.vkGetPhysicalDeviceProperties(gpu, &properties);
        largest = std::max(largest, image_side_limit(properties.limits));
    }
    // Zero remains only when no GPU passed the graphics test, as Vulkan requires nonzero limits.
    if (largest == 0) {
        return util::Error::text("No GPU with a graphics queue was found");
    }
    return largest;
}

}  // namespace core::vulkan
