/*
 * Owns the logical device and tracks how long its fences take, so that a hung GPU can be told from
 * a slow one. Recorded waits raise the bound for later ones; once a wait is noted as stalled, idle
 * waits return at once and teardown leaves everything in place. The wait state is atomic because
 * any thread holding the device may update it through const methods.
 */
#include "vulkan/device.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace core::vulkan {

namespace {

// Destroying an instance destroys its devices with it.
void keep_for_the_process(std::shared_ptr<const Instance> instance) {
    static std::mutex mutex;
    static auto* kept = new std::vector<std::shared_ptr<const Instance>>();  // never freed
    const std::lock_guard lock(mutex);
    kept->push_back(std::move(instance));
}

}  // namespace

Device::Device(std::shared_ptr<const Instance> instance, VkPhysicalDevice physical_device,
               VkDevice handle, DeviceFunctions fns, DeviceCaps caps)
    : instance_(std::move(instance)),
      physical_device_(physical_device),
      handle_(handle),
      fns_(fns),
      caps_(caps) {}

Device::~Device() {
    if (!may_destroy()) {
        // Moving the instance out keeps the member's destruction from dropping what may be the
        // last reference.
        keep_for_the_process(std::move(instance_));
        return;
    }
    if (handle_ != VK_NULL_HANDLE && fns_.vkDestroyDevice != nullptr) {
        // The last holder may be any thread, with work still queued by others.
        if (fns_.vkDeviceWaitIdle != nullptr) {
            fns_.vkDeviceWaitIdle(handle_);
        }
        fns_.vkDestroyDevice(handle_, nullptr);
    }
}

VkResult Device::wait_idle() const {
    idle_waits_.fetch_add(1, std::memory_order_relaxed);
    if (stalled()) {
        return VK_TIMEOUT;  // its work would be waited on for ever
    }
    return fns_.vkDeviceWaitIdle(handle_);
}

std::chrono::nanoseconds Device::fence_wait_bound() const {
    const std::chrono::nanoseconds slowest{slowest_wait_ns_.load(std::memory_order_relaxed)};
    // With a slowest wait of 1 s, 8 s is below the floor and the bound is 20 s; with 5 s it is 40
    // s.
    return std::max<std::chrono::nanoseconds>(kFenceWaitFloor, slowest * kSlowestWaitMultiple);
}

void Device::note_fence_wait(std::chrono::nanoseconds took) const {
    std::int64_t seen = slowest_wait_ns_.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop ends once another thread has stored an equal
    // or longer wait.
    while (took.count() > seen &&
           !slowest_wait_ns_.compare_exchange_weak(seen, took.count(), std::memory_order_relaxed)) {
    }
}

void Device::note_stalled(std::chrono::nanoseconds bound) const {
    // Only the first stall is stored, as the exchange succeeds just from 0. The bound is raised to
    // at least 1 because 0 means not stalled.
    std::int64_t none = 0;
    (void)stalled_at_bound_ns_.compare_exchange_strong(none,
                                                       std::max<std::int64_t>(1, bound.count()));
}

std::optional<std::chrono::nanoseconds> Device::stalled() const {
    const std::int64_t bound = stalled_at_bound_ns_.load(std::memory_order_relaxed);
    if (bound == 0) {
        return std::nullopt;
    }
    return std::chrono::nanoseconds{bound};
}

VkFormatProperties Device::format_properties(VkFormat format) const {
    VkFormatProperties props{};
    if (instance_ != nullptr) {
        instance_->fns().vkGetPhysicalDeviceFormatProperties(physical_device_, format, &props);
    }
    // Without an instance the properties stay zero, meaning no features.
    return props;
}

}  // namespace core::vulkan
