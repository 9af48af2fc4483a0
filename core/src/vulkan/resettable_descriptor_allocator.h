#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/descriptor_pool.h"
#include "vulkan/device.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace core::vulkan {

// Descriptor sets that are all dropped together, such as the per-scene frame sets that every
// swapchain rebuild throws away. The pools are those of DescriptorPoolAllocator, but
// `reset` hands every set back to them at once, so rebuilding does not grow the pool chain
// forever. Used on the render thread only; no lock.
//
// Release order: the pools in the order they were made, then the device reference.
class ResettableDescriptorAllocator {
  public:
    // Creates the first pool.
    static util::Result<ResettableDescriptorAllocator> create(std::shared_ptr<Device> device);

    ResettableDescriptorAllocator(ResettableDescriptorAllocator&& other) noexcept;
    ResettableDescriptorAllocator& operator=(ResettableDescriptorAllocator&& other) noexcept;
    ResettableDescriptorAllocator(const ResettableDescriptorAllocator&) = delete;
    ResettableDescriptorAllocator& operator=(const ResettableDescriptorAllocator&) = delete;
    ~ResettableDescriptorAllocator();

    // One set; a full pool (64 sets, or the driver says so) passes on to the next one, made
    // when there is none yet; one pass per call at most.
    util::Result<VkDescriptorSet> allocate(VkDescriptorSetLayout layout);

    // Invalidates every set handed out, keeping the pools for reuse. Only after the GPU is
    // done with the sets (a device-idle wait), and the caller forgets them.
    util::Result<void> reset();

    std::size_t pool_count() const { return pools_.size(); }

  private:
    ResettableDescriptorAllocator(std::shared_ptr<Device> device, VkDescriptorPool first)
        : device_(std::move(device)), pools_{first}, counts_(default_descriptor_counts()) {}
    void release() noexcept;

    std::shared_ptr<Device> device_;
    util::Result<void> advance();

    std::vector<VkDescriptorPool> pools_;
    std::size_t current_ = 0;    // pools before it are full
    uint32_t current_sets_ = 0;  // handed out from the current pool
    std::vector<DescriptorCount> counts_;
};

}  // namespace core::vulkan
