/*
 * Allocates primary command buffers from a pool and brackets their recording; between begin and
 * end the caller records through the raw handle.
 */
#include "vulkan/command_buffer.h"

namespace core::vulkan {

util::Result<void> CommandBuffer::begin_one_time() const {
    VkCommandBufferBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return util::vk_check(device_->fns().vkBeginCommandBuffer(handle_, &info));
}

// Recording commands return no result, so a failure while recording, such as running out of
// memory, is first reported here.
util::Result<void> CommandBuffer::end() const {
    return util::vk_check(device_->fns().vkEndCommandBuffer(handle_));
}

util::Result<std::vector<CommandBuffer>> allocate_command_buffers(const CommandPool& pool,
                                                                  uint32_t count) {
    std::vector<CommandBuffer> out;
    if (count == 0) {
        return out;  // Vulkan does not allow an empty allocation
    }
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool.handle();
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = count;
    // Vulkan writes exactly `count` handles, so the vector is sized beforehand, not just reserved.
    std::vector<VkCommandBuffer> handles(count);
    const Device& device = pool.device();
    VkResult result = device.fns().vkAllocateCommandBuffers(device.handle(), &info, handles.data());
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    out.reserve(count);
    // Each wrapper shares the pool's device, but none frees its handle.
    for (VkCommandBuffer handle : handles) {
        out.emplace_back(pool.shared_device(), handle);
    }
    return out;
}

}  // namespace core::vulkan
