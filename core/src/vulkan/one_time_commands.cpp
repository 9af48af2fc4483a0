/*
 * Records, submits and waits for command buffers that run once. A buffer goes from
 * begin_single_time_commands to submit_single_time_commands, which pairs it with a new fence in a
 * SubmittedCommands. end_single_time_commands waits on that fence and leaves freeing to the
 * destructor. If the wait fails, submission_settled decides whether the buffer may be freed or
 * must stay with the pool.
 */
#include "vulkan/one_time_commands.h"

#include "vulkan/submission.h"

#include <chrono>

namespace core::vulkan {

namespace {

// Leaves the buffer allocated when the device may not destroy, since pending work could still be
// using it.
void free_commands(const CommandPool& pool, VkCommandBuffer commands) {
    const Device& device = pool.device();
    if (!device.may_destroy()) {
        return;
    }
    device.fns().vkFreeCommandBuffers(device.handle(), pool.handle(), 1, &commands);
}

}  // namespace

bool submission_settled(const Fence& fence) {
    const Device& device = fence.device();
    if (device.stalled()) {
        return false;  // a wait would only pass the time
    }
    VkFence handle = fence.handle();
    // The timeout is 2,000,000,000 ns, so this blocks the calling thread for about two seconds at
    // most.
    const VkResult again =
        device.fns().vkWaitForFences(device.handle(), 1, &handle, VK_TRUE, kOneTimeRetryWaitNs);
    if (again == VK_TIMEOUT) {
        // Its work may run on with what it uses, which its caller would free otherwise.
        device.note_stalled(std::chrono::nanoseconds{kOneTimeRetryWaitNs});
    }
    return again == VK_SUCCESS || again == VK_ERROR_DEVICE_LOST;
}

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
        // The caller receives only the error and never sees the handle, so the buffer has to be
        // freed here.
        free_commands(pool, commands);
        return util::Error::vk(begun);
    }
    return commands;
}

void SubmittedCommands::keep_in_pool() && {
    // A null handle makes the destructor skip the free; the fence moves to the pool so that it is
    // not destroyed while still pending.
    commands_ = VK_NULL_HANDLE;
    pool_->keep_until_destroyed(std::move(fence_));
}

SubmittedCommands::~SubmittedCommands() {
    if (commands_ != VK_NULL_HANDLE) {
        free_commands(*pool_, commands_);
    }
}

util::Result<SubmittedCommands> submit_single_time_commands(const CommandPool& pool, Queue queue,
                                                            VkCommandBuffer commands) {
    const Device& device = pool.device();
    if (util::Result<void> ended = util::vk_check(device.fns().vkEndCommandBuffer(commands));
        !ended.ok()) {
        free_commands(pool, commands);
        return std::move(ended).error();
    }
    util::Result<Fence> fence = Fence::create(pool.shared_device(), false);
    if (!fence.ok()) {
        free_commands(pool, commands);
        return std::move(fence).error();
    }
    if (util::Result<void> submitted =
            submit_commands(device, queue, commands, {.fence = fence->handle()});
        !submitted.ok()) {
        free_commands(pool, commands);
        return std::move(submitted).error();
    }
    // Up to here each failure frees the buffer directly; from here on the returned object owns it.
    return SubmittedCommands(pool, commands, std::move(fence).value());
}

util::Result<void> end_single_time_commands(const CommandPool& pool, Queue queue,
                                            VkCommandBuffer commands,
                                            std::optional<std::chrono::nanoseconds> bound) {
    KTRY_ASSIGN(SubmittedCommands submitted, submit_single_time_commands(pool, queue, commands));
    util::Result<void> waited = submitted.fence().wait(bound);
    // The second wait runs only after the first has failed. With a bound of 1 ms and work lasting
    // 50 ms, the first wait times out, the second sees the end, the buffer is freed on return, and
    // the caller still gets the first error.
    if (!waited.ok() && !submission_settled(submitted.fence())) {
        // The commands may still run, and neither they nor what they use may be freed under
        // them.
        std::move(submitted).keep_in_pool();
    }
    return waited;
}

}  // namespace core::vulkan
