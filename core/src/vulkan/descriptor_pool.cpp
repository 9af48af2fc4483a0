/*
 * Hands out descriptor sets from fixed-size Vulkan pools and moves to a new pool when the current
 * one is full. An allocation first checks the count of sets already taken, then tries the current
 * pool, and rolls over once if the driver reports exhaustion. Retired pools are kept until the
 * allocator is released, because destroying a pool would free the sets that came from it.
 */
#include "vulkan/descriptor_pool.h"

#include <fmt/format.h>

#include <utility>

namespace core::vulkan {

std::vector<DescriptorCount> default_descriptor_counts() {
    return {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 64},
            {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 64},
            {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64},
            {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 64}};
}

bool is_pool_exhausted(VkResult result) {
    // Other failures, such as running out of host or device memory, are not cured by a new pool
    // and so do not count.
    return result == VK_ERROR_OUT_OF_POOL_MEMORY || result == VK_ERROR_FRAGMENTED_POOL;
}

util::Result<VkDescriptorSet> allocate_descriptor_set(const Device& device, VkDescriptorPool pool,
                                                      VkDescriptorSetLayout layout) {
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkResult result = device.fns().vkAllocateDescriptorSets(device.handle(), &info, &set);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return set;
}

util::Result<VkDescriptorPool> DescriptorPoolAllocator::create_pool(
    const Device& device, std::span<const DescriptorCount> counts,
    VkDescriptorPoolCreateFlags flags) {
    std::vector<VkDescriptorPoolSize> sizes;
    sizes.reserve(counts.size());
    for (const DescriptorCount& count : counts) {
        // Pool sizes are totals over the whole pool, not per set: with the default 64 per set and
        // 64 sets, each type gets 64 * 64 = 4096 descriptors.
        sizes.push_back({count.type, count.per_set * kSetsPerPool});
    }
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.flags = flags;
    info.maxSets = kSetsPerPool;
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkResult result = device.fns().vkCreateDescriptorPool(device.handle(), &info, nullptr, &pool);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return pool;
}

util::Result<DescriptorPoolAllocator> DescriptorPoolAllocator::create(
    std::shared_ptr<Device> device) {
    // The first pool uses the same default counts that the constructor stores for later pools, so
    // the whole chain has one size.
    KTRY_ASSIGN(const VkDescriptorPool first, create_pool(*device, default_descriptor_counts()));
    return DescriptorPoolAllocator(std::move(device), first);
}

DescriptorPoolAllocator::DescriptorPoolAllocator(DescriptorPoolAllocator&& other) noexcept
    : device_(std::move(other.device_)),
      current_(std::exchange(other.current_, VK_NULL_HANDLE)),
      current_sets_(std::exchange(other.current_sets_, 0)),
      retired_(std::move(other.retired_)),
      counts_(std::move(other.counts_)) {
    // The source must hold no pool handles, or its destructor could destroy pools that now belong
    // to this object.
    other.retired_.clear();
}

DescriptorPoolAllocator& DescriptorPoolAllocator::operator=(
    DescriptorPoolAllocator&& other) noexcept {
    if (this != &other) {
        // The pools held so far must go before their handles are overwritten, while `device_` is
        // still the device that made them.
        release();
        device_ = std::move(other.device_);
        current_ = std::exchange(other.current_, VK_NULL_HANDLE);
        current_sets_ = std::exchange(other.current_sets_, 0);
        retired_ = std::move(other.retired_);
        counts_ = std::move(other.counts_);
        other.retired_.clear();
    }
    return *this;
}

DescriptorPoolAllocator::~DescriptorPoolAllocator() {
    release();
}

void DescriptorPoolAllocator::release() noexcept {
    // On a stalled device the pools are left undestroyed and just the handles are dropped, since
    // running work may still use their sets.
    if (device_ != nullptr && device_->may_destroy()) {
        const DeviceFunctions& fns = device_->fns();
        if (current_ != VK_NULL_HANDLE) {
            fns.vkDestroyDescriptorPool(device_->handle(), current_, nullptr);
        }
        for (VkDescriptorPool pool : retired_) {
            fns.vkDestroyDescriptorPool(device_->handle(), pool, nullptr);
        }
    }
    current_ = VK_NULL_HANDLE;
    retired_.clear();
    // The device reference goes last because the destroy calls above need its handle and function
    // table.
    device_.reset();
}

util::Result<void> DescriptorPoolAllocator::roll_over() {
    // The new pool is made before any member changes, so a failure leaves the current pool and its
    // count as they were.
    KTRY_ASSIGN(auto fresh, create_pool(*device_, counts_));
    retired_.push_back(current_);
    current_ = fresh;
    current_sets_ = 0;
    return util::Ok();
}

util::Result<VkDescriptorSet> DescriptorPoolAllocator::allocate(VkDescriptorSetLayout layout) {
    bool fresh_pool = false;
    // After 64 sets the 65th call rolls over before asking the driver; the count restarts at 0 and
    // becomes 1 once that set is allocated.
    if (current_sets_ >= kSetsPerPool) {
        KTRY(roll_over());
        fresh_pool = true;
    }
    util::Result<VkDescriptorSet> set = allocate_descriptor_set(*device_, current_, layout);
    // The driver can report a full pool before the count reaches its limit. If this call has
    // already made a pool, the error is returned instead, since another pool of the same size
    // would fare no better.
    if (!set.ok() && !fresh_pool && set.error().is_vk() &&
        is_pool_exhausted(set.error().vk_code())) {
        KTRY(roll_over());
        set = allocate_descriptor_set(*device_, current_, layout);
    }
    // Failed attempts are not counted, as they took no set from the pool.
    if (set.ok()) {
        ++current_sets_;
    }
    return set;
}

}  // namespace core::vulkan
