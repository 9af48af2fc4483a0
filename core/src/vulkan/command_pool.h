#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/owned_handle.h"

#include <memory>

namespace core::vulkan {

// A command pool whose buffers can be reset one by one (RESET_COMMAND_BUFFER). Destroying it
// frees its command buffers.
class CommandPool {
  public:
    static util::Result<CommandPool> create(std::shared_ptr<Device> device,
                                            uint32_t queue_family_index);

    VkCommandPool handle() const { return pool_.handle(); }
    uint32_t queue_family_index() const { return family_; }
    const Device& device() const { return pool_.device(); }
    const std::shared_ptr<Device>& shared_device() const { return pool_.shared_device(); }

  private:
    CommandPool(OwnedHandle<VkCommandPool, &DeviceFunctions::vkDestroyCommandPool> pool,
                uint32_t family)
        : pool_(std::move(pool)), family_(family) {}

    OwnedHandle<VkCommandPool, &DeviceFunctions::vkDestroyCommandPool> pool_;
    uint32_t family_;
};

}  // namespace core::vulkan
