/*
 * Gives the host a lasting view of a buffer the device copies into. create_capture_buffer picks
 * the memory, map() finds or makes the pointer, and invalidate() has to follow the device's writes
 * before the host reads them. The mapped_by_us_ flag separates a real mapping from an imported
 * block.
 */
#include "vulkan/capture_buffer.h"

#include <array>
#include <optional>
#include <utility>

namespace core::vulkan {

// This body runs before buffer_ is destroyed, so the unmap comes ahead of the freeing of the
// memory. It follows the same may_destroy() rule as Buffer::release().
CaptureBuffer::~CaptureBuffer() {
    if (mapped_by_us_ && buffer_.device().may_destroy()) {
        const Device& device = buffer_.device();
        device.fns().vkUnmapMemory(device.handle(), buffer_.memory());
    }
}

util::Result<const std::uint8_t*> CaptureBuffer::map() {
    if (mapping_ != nullptr) {
        return mapping_;
    }
    if (imported()) {
        // mapped_by_us_ stays false here, so no unmap is attempted for the block.
        mapping_ = buffer_.host_block().data();
        return mapping_;
    }
    const Device& device = buffer_.device();
    void* mapped = nullptr;
    const VkResult result =
        device.fns().vkMapMemory(device.handle(), buffer_.memory(), 0, VK_WHOLE_SIZE, 0, &mapped);
    // mapping_ is still null after a failure, so a later call tries again.
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    mapping_ = static_cast<const std::uint8_t*>(mapped);
    mapped_by_us_ = true;
    return mapping_;
}

VkResult CaptureBuffer::invalidate() const {
    // Also covers a buffer not mapped yet, which has no range to invalidate.
    if (!mapped_by_us_) {
        return VK_SUCCESS;
    }
    const Device& device = buffer_.device();
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = buffer_.memory();
    range.offset = 0;
    range.size = VK_WHOLE_SIZE;
    return device.fns().vkInvalidateMappedMemoryRanges(device.handle(), 1, &range);
}

util::Result<std::shared_ptr<CaptureBuffer>> create_capture_buffer(std::shared_ptr<Device> device,
                                                                   VkDeviceSize size) {
    constexpr std::array<VkMemoryPropertyFlags, 3> kinds{
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
            VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
    };
    std::optional<util::Error> last;
    for (const VkMemoryPropertyFlags kind : kinds) {
        // `device` is copied, not moved, because the next attempt needs it too.
        util::Result<Buffer> made =
            Buffer::create(device, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kind);
        if (made.ok()) {
            return std::make_shared<CaptureBuffer>(std::move(made).value());
        }
        last = std::move(made).error();
    }
    // The list of kinds is not empty, so an error has been stored by the time the loop runs out.
    return std::move(*last);
}

}  // namespace core::vulkan
