#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/owned_handle.h"
#include "vulkan/sync.h"

#include <memory>
#include <vector>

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

    // Holds the fence of a submission from this pool whose end could not be seen, so that
    // neither it nor its command buffer (left unfreed) is destroyed while the work may run:
    // both go with the pool, which a stalled device never destroys.
    void keep_until_destroyed(Fence fence) const { kept_.push_back(std::move(fence)); }
    std::size_t kept_count() const { return kept_.size(); }

  private:
    CommandPool(OwnedHandle<VkCommandPool, &DeviceFunctions::vkDestroyCommandPool> pool,
                uint32_t family)
        : pool_(std::move(pool)), family_(family) {}

    OwnedHandle<VkCommandPool, &DeviceFunctions::vkDestroyCommandPool> pool_;
    uint32_t family_;
    // Changed through a const pool like its buffers are: the caller owns the pool's
    // external synchronisation.
    mutable std::vector<Fence> kept_;
};

}  // namespace core::vulkan
