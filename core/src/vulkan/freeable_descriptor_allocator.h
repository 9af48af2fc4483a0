#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/descriptor_pool.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/device.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace core::vulkan {

// One descriptor pool shared by the allocator and every set it handed out, so that a set
// released after the allocator is gone still has its pool.
class FreeablePool {
  public:
    // A pool of kSetsPerPool sets with `counts` × kSetsPerPool descriptors of each type, made
    // with FREE_DESCRIPTOR_SET.
    static util::Result<std::shared_ptr<FreeablePool>> create(
        std::shared_ptr<Device> device, std::span<const DescriptorCount> counts);

    FreeablePool(const FreeablePool&) = delete;
    FreeablePool& operator=(const FreeablePool&) = delete;
    ~FreeablePool();

    bool has_room() const { return live_ < kSetsPerPool; }
    std::uint32_t live_sets() const { return live_; }
    VkDescriptorPool handle() const { return pool_; }
    const Device& device() const { return *device_; }

    util::Result<VkDescriptorSet> allocate(VkDescriptorSetLayout layout);
    void free(VkDescriptorSet set) noexcept;

  private:
    FreeablePool(std::shared_ptr<Device> device, VkDescriptorPool pool)
        : device_(std::move(device)), pool_(pool) {}

    std::shared_ptr<Device> device_;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    std::uint32_t live_ = 0;  // sets handed out and not yet freed
};

// A descriptor set that returns itself to its pool when released. Move-only. Keeps its layout
// and its pool alive.
class PooledDescriptorSet {
  public:
    PooledDescriptorSet() = default;
    PooledDescriptorSet(std::shared_ptr<FreeablePool> pool, VkDescriptorSet set,
                        std::shared_ptr<DescriptorSetLayout> layout);
    PooledDescriptorSet(PooledDescriptorSet&& other) noexcept;
    PooledDescriptorSet& operator=(PooledDescriptorSet&& other) noexcept;
    PooledDescriptorSet(const PooledDescriptorSet&) = delete;
    PooledDescriptorSet& operator=(const PooledDescriptorSet&) = delete;
    ~PooledDescriptorSet();

    VkDescriptorSet handle() const { return set_; }
    const std::shared_ptr<DescriptorSetLayout>& layout() const { return layout_; }

  private:
    void release() noexcept;

    std::shared_ptr<FreeablePool> pool_;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
    std::shared_ptr<DescriptorSetLayout> layout_;
};

// Descriptor sets that are freed one by one (render objects come and go for as long as the
// program runs). Pools are made with FREE_DESCRIPTOR_SET; a freed set's room is used again.
// A set comes from the first pool with room (fewer than 64 live sets, and the driver agrees);
// a new pool is made only when none has room, so the chain grows with the most sets ever
// live at once, not with the sets ever made. Render thread only; no lock.
class FreeableDescriptorAllocator {
  public:
    // Makes the first pool.
    static util::Result<FreeableDescriptorAllocator> create(std::shared_ptr<Device> device);

    FreeableDescriptorAllocator(FreeableDescriptorAllocator&&) noexcept = default;
    FreeableDescriptorAllocator& operator=(FreeableDescriptorAllocator&&) noexcept = default;
    FreeableDescriptorAllocator(const FreeableDescriptorAllocator&) = delete;
    FreeableDescriptorAllocator& operator=(const FreeableDescriptorAllocator&) = delete;
    ~FreeableDescriptorAllocator() = default;

    // A set with `layout`; a missing layout is an error text.
    util::Result<PooledDescriptorSet> allocate(std::shared_ptr<DescriptorSetLayout> layout);

    std::size_t pool_count() const { return pools_.size(); }
    // Sets handed out and not yet released, over all pools.
    std::uint32_t live_sets() const;

  private:
    FreeableDescriptorAllocator(std::shared_ptr<Device> device,
                                std::vector<std::shared_ptr<FreeablePool>> pools)
        : device_(std::move(device)), pools_(std::move(pools)) {}

    std::shared_ptr<Device> device_;
    std::vector<std::shared_ptr<FreeablePool>> pools_;
};

}  // namespace core::vulkan
