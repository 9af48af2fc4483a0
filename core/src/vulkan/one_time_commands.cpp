#include "vulkan/one_time_commands.h"

#include "vulkan/submission.h"

namespace core::vulkan {

namespace {

void free_commands(const CommandPool& pool, VkCommandBuffer commands) {
    const Device& device = pool.device();
    device.fns().vkFreeCommandBuffers(device.handle(), pool.handle(), 1, &commands);
}

}  // namespace

util::Result<VkCommandBuffer> begin_single_time_commands(const CommandPool& pool) {
    const Device& device = pool.device();
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = pool.handle();
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (VkResult made = device.fns().vkAllocateCommandBuffers(device.handle(), &alloc, &commands);
        made != VK_SUCCESS) {
        return util::Error::vk(made);
    }
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (VkResult begun = device.fns().vkBeginCommandBuffer(commands, &begin); begun != VK_SUCCESS) {
        free_commands(pool, commands);
        return util::Error::vk(begun);
    }
    return commands;
}

util::Result<void> end_single_time_commands(const CommandPool& pool, Queue queue,
                                            VkCommandBuffer commands) {
    const Device& device = pool.device();
    util::Result<void> outcome = util::vk_check(device.fns().vkEndCommandBuffer(commands));
    if (outcome.ok()) {
        outcome = submit_commands(device, queue, commands);
    }
    if (outcome.ok()) {
        outcome = util::vk_check(device.fns().vkQueueWaitIdle(queue.handle));
        if (!outcome.ok()) {
            // The commands may still run, and neither they nor what they use may be freed
            // under them; the device's own wait ends them (or finds the device lost).
            (void)device.wait_idle();
        }
    }
    free_commands(pool, commands);
    return outcome;
}

}  // namespace core::vulkan
