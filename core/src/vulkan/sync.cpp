/*
 * Creates fences and semaphores as owned handles and waits on fences for a bounded time.
 * Fence::wait treats running out of time as a stalled device and marks it, while ended_within
 * treats it as an ordinary answer. Once the device is marked, both only query the fence instead of
 * blocking. A blocking wait that ends in success reports its duration to the device and notes
 * progress.
 */
#include "vulkan/sync.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "util/progress_signs.h"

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
    // The device moves into the handle last because the create call above still needs it. On
    // failure there is no fence to destroy.
    return Fence({std::move(device), fence});
}

std::string stall_text(std::chrono::nanoseconds bound) {
    // The cast to whole seconds drops the fraction, so a bound of 1,500 ms reads as 1 s and one of
    // 900 ms as 0 s.
    return fmt::format(
        "the graphics device did not finish its work within {} s (its driver may have been "
        "unable to start its threads)",
        std::chrono::duration_cast<std::chrono::seconds>(bound).count());
}

util::Result<void> Fence::wait(std::optional<std::chrono::nanoseconds> bound_given) const {
    VkFence fence = handle();
    const Device& device = fence_.device();
    if (const auto stalled = device.stalled()) {
        // Its work will not end; waiting again would only hold the caller as long once more.
        if (device.fns().vkGetFenceStatus(device.handle(), fence) != VK_SUCCESS) {
            return util::Error::text(stall_text(*stalled));
        }
        return util::Ok();
    }
    const std::chrono::nanoseconds bound = bound_given.value_or(device.fence_wait_bound());
    const util::BoundedWait in_driver(bound);
    const auto started = std::chrono::steady_clock::now();
    // The timeout is unsigned, so a negative bound would become an enormous wait; zero only checks
    // the fence.
    const VkResult waited = device.fns().vkWaitForFences(device.handle(), 1, &fence, VK_TRUE,
                                                         static_cast<std::uint64_t>(bound.count()));
    if (waited == VK_TIMEOUT) {
        device.note_stalled(bound);
        return util::Error::text(stall_text(bound));
    }
    if (waited == VK_SUCCESS) {
        device.note_fence_wait(std::chrono::steady_clock::now() - started);
        util::note_progress();
    }
    return util::vk_check(waited);
}

util::Result<bool> Fence::ended_within(std::chrono::nanoseconds bound) const {
    VkFence fence = handle();
    const Device& device = fence_.device();
    if (device.stalled()) {
        return device.fns().vkGetFenceStatus(device.handle(), fence) == VK_SUCCESS;
    }
    const util::BoundedWait in_driver(bound);
    const auto started = std::chrono::steady_clock::now();
    const VkResult waited = device.fns().vkWaitForFences(device.handle(), 1, &fence, VK_TRUE,
                                                         static_cast<std::uint64_t>(bound.count()));
    // A timeout is an answer here, so it is taken out before vk_check sees the result.
    if (waited == VK_TIMEOUT) {
        return false;
    }
    KTRY(util::vk_check(waited));
    device.note_fence_wait(std::chrono::steady_clock::now() - started);
    util::note_progress();
    return true;
}

// Vulkan forbids resetting a fence whose submission is still pending, so a false from ended_within
// means it is too early to call this.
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
