/*
 * Hands out descriptor sets that go back to their pool one by one. The allocator walks its chain
 * of pools, and the set it returns shares ownership of the pool it came from; releasing that set
 * calls FreeablePool::free, which lowers the live count that has_room tests. Room therefore
 * reappears without the allocator being told. The counts are plain integers, so allocation and
 * release must not run at the same time on different threads.
 */
#include "vulkan/freeable_descriptor_allocator.h"

#include <utility>

namespace core::vulkan {

util::Result<std::shared_ptr<FreeablePool>> FreeablePool::create(
    std::shared_ptr<Device> device, std::span<const DescriptorCount> counts) {
    KTRY_ASSIGN(auto pool, DescriptorPoolAllocator::create_pool(
                               *device, counts, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT));
    return std::shared_ptr<FreeablePool>(new FreeablePool(std::move(device), pool));
}

FreeablePool::~FreeablePool() {
    // Destroying the pool frees whatever sets are still in it; by now none has a holder.
    if (device_->may_destroy()) {
        device_->fns().vkDestroyDescriptorPool(device_->handle(), pool_, nullptr);
    }
}

// A failed allocation leaves the count alone, as no holder exists that would later call free.
util::Result<VkDescriptorSet> FreeablePool::allocate(VkDescriptorSetLayout layout) {
    util::Result<VkDescriptorSet> set = allocate_descriptor_set(*device_, pool_, layout);
    if (set.ok()) {
        ++live_;
    }
    return set;
}

// The count drops even when the device may no longer be destroyed from and the driver call is
// skipped, so live_sets keeps matching the holders.
void FreeablePool::free(VkDescriptorSet set) noexcept {
    // vkFreeDescriptorSets returns VK_SUCCESS only.
    if (device_->may_destroy()) {
        (void)device_->fns().vkFreeDescriptorSets(device_->handle(), pool_, 1, &set);
    }
    --live_;
}

PooledDescriptorSet::PooledDescriptorSet(std::shared_ptr<FreeablePool> pool, VkDescriptorSet set,
                                         std::shared_ptr<DescriptorSetLayout> layout)
    : pool_(std::move(pool)), set_(set), layout_(std::move(layout)) {}

// The raw handle must be cleared by hand: moving the shared pointers empties them, but a copied
// handle would stay behind in the source.
PooledDescriptorSet::PooledDescriptorSet(PooledDescriptorSet&& other) noexcept
    : pool_(std::move(other.pool_)),
      set_(std::exchange(other.set_, VK_NULL_HANDLE)),
      layout_(std::move(other.layout_)) {}

PooledDescriptorSet& PooledDescriptorSet::operator=(PooledDescriptorSet&& other) noexcept {
    if (this != &other) {
        // The set held so far goes back to its own pool before pool_ is overwritten; afterwards
        // the pool it belongs to would be lost.
        release();
        pool_ = std::move(other.pool_);
        set_ = std::exchange(other.set_, VK_NULL_HANDLE);
        layout_ = std::move(other.layout_);
    }
    return *this;
}

PooledDescriptorSet::~PooledDescriptorSet() {
    release();
}

// Frees the set before dropping the pool, since this may be the pool's last reference. Everything
// is left null, so a second call, or a call on a moved-from set, does nothing.
void PooledDescriptorSet::release() noexcept {
    if (pool_ != nullptr && set_ != VK_NULL_HANDLE) {
        pool_->free(set_);
    }
    set_ = VK_NULL_HANDLE;
    pool_.reset();
    layout_.reset();
}

util::Result<FreeableDescriptorAllocator> FreeableDescriptorAllocator::create(
    std::shared_ptr<Device> device) {
    // The device is passed as a copy here because it is moved into the allocator below.
    KTRY_ASSIGN(auto first, FreeablePool::create(device, default_descriptor_counts()));
    std::vector<std::shared_ptr<FreeablePool>> pools;
    pools.push_back(std::move(first));
    return FreeableDescriptorAllocator(std::move(device), std::move(pools));
}

util::Result<PooledDescriptorSet> FreeableDescriptorAllocator::allocate(
    std::shared_ptr<DescriptorSetLayout> layout) {
    if (layout == nullptr) {
        return util::Error::text("Descriptor set layout missing");
    }
    for (const std::shared_ptr<FreeablePool>& pool : pools_) {
        // A pool at its limit is skipped without asking the driver.
        if (!pool->has_room()) {
            continue;
        }
        util::Result<VkDescriptorSet> set = pool->allocate(layout->handle());
        if (set.ok()) {
            // The layout is moved out only on success, so a failed attempt leaves it usable for
            // the next pool.
            return PooledDescriptorSet(pool, *set, std::move(layout));
        }
        // A fragmented or exhausted pool passes on to the next one; anything else is real.
        if (!set.error().is_vk() || !is_pool_exhausted(set.error().vk_code())) {
            return std::move(set).error();
        }
    }
    // Reached when no existing pool could give a set, either for lack of room or because the
    // driver reported it exhausted.
    KTRY_ASSIGN(auto fresh, FreeablePool::create(device_, default_descriptor_counts()));
    std::shared_ptr<FreeablePool> pool = std::move(fresh);
    util::Result<VkDescriptorSet> set = pool->allocate(layout->handle());
    // A pool that cannot give even its first set is of no use; it is not kept.
    if (!set.ok()) {
        return std::move(set).error();
    }
    // The chain takes a copy of the reference first; the set then takes the local one, so both own
    // the pool.
    pools_.push_back(pool);
    return PooledDescriptorSet(std::move(pool), *set, std::move(layout));
}

std::uint32_t FreeableDescriptorAllocator::live_sets() const {
    std::uint32_t live = 0;
    for (const std::shared_ptr<FreeablePool>& pool : pools_) {
        live += pool->live_sets();
    }
    return live;
}

}  // namespace core::vulkan
