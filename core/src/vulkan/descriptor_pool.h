#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/device.h"

#include <memory>
#include <span>
#include <vector>

namespace core::vulkan {

// How many descriptors of one type a set may need.
struct DescriptorCount {
    VkDescriptorType type;
    uint32_t per_set;
};

inline constexpr uint32_t kSetsPerPool = 64;

// UNIFORM_BUFFER, STORAGE_BUFFER, COMBINED_IMAGE_SAMPLER and STORAGE_IMAGE, 64 each per set.
std::vector<DescriptorCount> default_descriptor_counts();

// Whether an allocation failed because its pool is full (a fresh pool will do).
bool is_pool_exhausted(VkResult result);

// Descriptor sets from a growing chain of fixed-size pools. Sets are never freed one by one:
// a pool that runs out is retired (its sets stay valid) and a new pool of the same size
// takes its place. A pool counts as run out after its 64th set even when the driver would
// hand out more (lavapipe does not enforce maxSets), or when the driver says it is full.
// Used on the render thread only; no lock.
//
// Release order: the current pool, the retired pools in the order they retired, then the
// device reference.
class DescriptorPoolAllocator {
  public:
    // Creates the first pool; a failure is returned.
    static util::Result<DescriptorPoolAllocator> create(std::shared_ptr<Device> device);

    // One pool of kSetsPerPool sets with `counts` × kSetsPerPool descriptors of each type. With
    // no flags (this allocator's pools) sets cannot be freed on their own.
    static util::Result<VkDescriptorPool> create_pool(const Device& device,
                                                      std::span<const DescriptorCount> counts,
                                                      VkDescriptorPoolCreateFlags flags = 0);

    DescriptorPoolAllocator(DescriptorPoolAllocator&& other) noexcept;
    DescriptorPoolAllocator& operator=(DescriptorPoolAllocator&& other) noexcept;
    DescriptorPoolAllocator(const DescriptorPoolAllocator&) = delete;
    DescriptorPoolAllocator& operator=(const DescriptorPoolAllocator&) = delete;
    ~DescriptorPoolAllocator();

    // One set from the current pool; when that pool is full it is retired and the set comes
    // from a new one (one new pool per call at most). When the new pool cannot be made, that
    // error is returned and the full pool stays current.
    util::Result<VkDescriptorSet> allocate(VkDescriptorSetLayout layout);

    VkDescriptorPool current_pool() const { return current_; }
    const std::vector<VkDescriptorPool>& retired_pools() const { return retired_; }

  private:
    DescriptorPoolAllocator(std::shared_ptr<Device> device, VkDescriptorPool first)
        : device_(std::move(device)), current_(first), counts_(default_descriptor_counts()) {}
    void release() noexcept;
    util::Result<void> roll_over();

    std::shared_ptr<Device> device_;
    VkDescriptorPool current_ = VK_NULL_HANDLE;
    uint32_t current_sets_ = 0;  // handed out from the current pool
    std::vector<VkDescriptorPool> retired_;
    std::vector<DescriptorCount> counts_;
};

// Allocates one set with `layout` from `pool`, returning the Vulkan code on failure.
util::Result<VkDescriptorSet> allocate_descriptor_set(const Device& device, VkDescriptorPool pool,
                                                      VkDescriptorSetLayout layout);

}  // namespace core::vulkan
