#include "vulkan/freeable_descriptor_allocator.h"

namespace core::vulkan {

class FreeablePool {};

PooledDescriptorSet::PooledDescriptorSet(std::shared_ptr<FreeablePool> pool, VkDescriptorSet set,
                                         std::shared_ptr<DescriptorSetLayout> layout)
    : pool_(std::move(pool)), set_(set), layout_(std::move(layout)) {}
PooledDescriptorSet::PooledDescriptorSet(PooledDescriptorSet&& other) noexcept = default;
PooledDescriptorSet& PooledDescriptorSet::operator=(PooledDescriptorSet&& other) noexcept = default;
PooledDescriptorSet::~PooledDescriptorSet() {
    release();
}
void PooledDescriptorSet::release() noexcept {}

util::Result<FreeableDescriptorAllocator> FreeableDescriptorAllocator::create(
    std::shared_ptr<Device> device) {
    return FreeableDescriptorAllocator(std::move(device), {});
}
util::Result<PooledDescriptorSet> FreeableDescriptorAllocator::allocate(
    std::shared_ptr<DescriptorSetLayout>) {
    return util::Error::text("not built");
}
std::uint32_t FreeableDescriptorAllocator::live_sets() const {
    return 0;
}

}  // namespace core::vulkan
