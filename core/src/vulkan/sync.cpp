#include "vulkan/sync.h"

#include <limits>

namespace core::vulkan {

util::Result<Fence> Fence::create(std::shared_ptr<Device> device, bool signalled) {
    VkFenceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    info.flags = signalled ? VK_FENCE_CREATE_SIGNALED_BIT : 0;
    VkFence fence = VK_NULL_HANDLE;
    VkResult result = device->fns().vkCreateFence(device->handle(), &info, nullptr, &fence);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return Fence({std::move(device), fence});
}

util::Result<void> Fence::wait() const {
    VkFence fence = handle();
    const Device& device = fence_.device();
    return util::vk_check(device.fns().vkWaitForFences(device.handle(), 1, &fence, VK_TRUE,
                                                       std::numeric_limits<uint64_t>::max()));
}

util::Result<void> Fence::reset() const {
    VkFence fence = handle();
    const Device& device = fence_.device();
    return util::vk_check(device.fns().vkResetFences(device.handle(), 1, &fence));
}

util::Result<Semaphore> Semaphore::create(std::shared_ptr<Device> device) {
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    VkResult result = device->fns().vkCreateSemaphore(device->handle(), &info, nullptr, &semaphore);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return Semaphore({std::move(device), semaphore});
}

}  // namespace core::vulkan
