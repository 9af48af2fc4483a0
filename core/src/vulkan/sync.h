#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/owned_handle.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace core::vulkan {

// The reason a wait past `bound` gives.
std::string stall_text(std::chrono::nanoseconds bound);

class Fence {
  public:
    // Created signalled when asked, so that a first wait returns at once.
    static util::Result<Fence> create(std::shared_ptr<Device> device, bool signalled);

    VkFence handle() const { return fence_.handle(); }
    const Device& device() const { return fence_.device(); }

    // Waits at most the device's fence-wait bound (or `bound` when given); past it the device
    // is marked stalled and the error says so. On a stalled device it only looks.
    util::Result<void> wait(std::optional<std::chrono::nanoseconds> bound = std::nullopt) const;
    // Waits at most `bound` and says whether the fence signalled; past it the device is not
    // marked, for a caller that keeps what the work uses until it ends. On a stalled device
    // it only looks.
    util::Result<bool> ended_within(std::chrono::nanoseconds bound) const;
    util::Result<void> reset() const;

  private:
    explicit Fence(OwnedHandle<VkFence, &DeviceFunctions::vkDestroyFence> fence)
        : fence_(std::move(fence)) {}

    OwnedHandle<VkFence, &DeviceFunctions::vkDestroyFence> fence_;
};

// A binary semaphore.
class Semaphore {
  public:
    static util::Result<Semaphore> create(std::shared_ptr<Device> device);

    VkSemaphore handle() const { return semaphore_.handle(); }
    const Device& device() const { return semaphore_.device(); }

  private:
    explicit Semaphore(OwnedHandle<VkSemaphore, &DeviceFunctions::vkDestroySemaphore> semaphore)
        : semaphore_(std::move(semaphore)) {}

    OwnedHandle<VkSemaphore, &DeviceFunctions::vkDestroySemaphore> semaphore_;
};

}  // namespace core::vulkan
