#include "vulkan/one_time_commands.h"

#include "util/panic.h"

#include <fmt/format.h>

namespace core::vulkan {

namespace {

void check(VkResult result, const char* step) {
    if (result != VK_SUCCESS) {
        util::panic(fmt::format("Single-time command buffer: {} failed: {}", step,
                                util::vk_result_text(result)));
    }
}

}  // namespace

VkCommandBuffer begin_single_time_commands(const CommandPool& pool) {
    const Device& device = pool.device();
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = pool.handle();
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    check(device.fns().vkAllocateCommandBuffers(device.handle(), &alloc, &commands), "allocate");

    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(device.fns().vkBeginCommandBuffer(commands, &begin), "begin");
    return commands;
}

void end_single_time_commands(const CommandPool& pool, Queue queue, VkCommandBuffer commands) {
    const Device& device = pool.device();
    check(device.fns().vkEndCommandBuffer(commands), "end");
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    check(device.fns().vkQueueSubmit(queue.handle, 1, &submit, VK_NULL_HANDLE), "submit");
    check(device.fns().vkQueueWaitIdle(queue.handle), "wait");
    device.fns().vkFreeCommandBuffers(device.handle(), pool.handle(), 1, &commands);
}

}  // namespace core::vulkan
