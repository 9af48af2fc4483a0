/*
 * Hands out descriptor sets from a chain of pools that can be emptied together. allocate draws
 * from the pool at current_ and calls advance when that pool is full; reset rewinds to the first
 * pool, so later rounds use up the existing chain before it grows.
 */
#include "vulkan/resettable_descriptor_allocator.h"

#include <utility>

namespace core::vulkan {

util::Result<ResettableDescriptorAllocator> ResettableDescriptorAllocator::create(
    std::shared_ptr<Device> device) {
    KTRY_ASSIGN(auto first,
                DescriptorPoolAllocator::create_pool(*device, default_descriptor_counts()));
    return ResettableDescriptorAllocator(std::move(device), first);
}

ResettableDescriptorAllocator::ResettableDescriptorAllocator(
    ResettableDescriptorAllocator&& other) noexcept
    : device_(std::move(other.device_)),
      pools_(std::move(other.pools_)),
      current_(std::exchange(other.current_, 0)),
      current_sets_(std::exchange(other.current_sets_, 0)),
      counts_(std::move(other.counts_)) {
    other.pools_.clear();
}

ResettableDescriptorAllocator& ResettableDescriptorAllocator::operator=(
    ResettableDescriptorAllocator&& other) noexcept {
    if (this != &other) {
        // This object's own pools go first, while device_ is still the device that made them.
        release();
        device_ = std::move(other.device_);
        pools_ = std::move(other.pools_);
        current_ = std::exchange(other.current_, 0);
        current_sets_ = std::exchange(other.current_sets_, 0);
        counts_ = std::move(other.counts_);
        other.pools_.clear();
    }
    return *this;
}

ResettableDescriptorAllocator::~ResettableDescriptorAllocator() {
    release();
}

void ResettableDescriptorAllocator::release() noexcept {
    // A moved-from allocator has a null device_ and owns nothing, so it passes through here
    // untouched.
    if (device_ != nullptr && device_->may_destroy()) {
        for (VkDescriptorPool pool : pools_) {
            device_->fns().vkDestroyDescriptorPool(device_->handle(), pool, nullptr);
        }
    }
    pools_.clear();
    current_ = 0;
    current_sets_ = 0;
    device_.reset();
}

util::Result<void> ResettableDescriptorAllocator::advance() {
    // With 3 pools and current_ at 2, 2 + 1 == 3 makes a fourth; after a reset the kept pools are
    // stepped through instead. A failed creation returns before current_ moves.
    if (current_ + 1 == pools_.size()) {
        KTRY_ASSIGN(auto fresh, DescriptorPoolAllocator::create_pool(*device_, counts_));
        pools_.push_back(fresh);
    }
    ++current_;
    current_sets_ = 0;
    return util::Ok();
}

util::Result<VkDescriptorSet> ResettableDescriptorAllocator::allocate(
    VkDescriptorSetLayout layout) {
    bool fresh_pool = false;
    if (current_sets_ >= kSetsPerPool) {
        KTRY(advance());
        fresh_pool = true;
    }
    util::Result<VkDescriptorSet> set = allocate_descriptor_set(*device_, pools_[current_], layout);
    // A pool can run out of descriptors of one type before it reaches its set limit. If this call
    // has already moved to another pool, the error is returned instead of moving again.
    if (!set.ok() && !fresh_pool && set.error().is_vk() &&
        is_pool_exhausted(set.error().vk_code())) {
        KTRY(advance());
        set = allocate_descriptor_set(*device_, pools_[current_], layout);
    }
    if (set.ok()) {
        ++current_sets_;
    }
    return set;
}

util::Result<void> ResettableDescriptorAllocator::reset() {
    // Pools after current_ have handed out nothing since the last reset, so they are skipped.
    for (std::size_t i = 0; i <= current_ && i < pools_.size(); ++i) {
        VkResult result = device_->fns().vkResetDescriptorPool(device_->handle(), pools_[i], 0);
        if (result != VK_SUCCESS) {
            return util::Error::vk(result);
        }
    }
    current_ = 0;
    current_sets_ = 0;
    return util::Ok();
}

}  // namespace core::vulkan
