/*
 * Submits one command buffer to a queue, refusing up front when the device is already marked as
 * stalled, and notes progress only after vkQueueSubmit has succeeded.
 */
#include "vulkan/submission.h"

#include "util/progress_signs.h"
#include "vulkan/sync.h"

namespace core::vulkan {

util::Result<void> submit_commands(const Device& device, Queue queue, VkCommandBuffer commands,
                                   const SubmitSync& sync) {
    if (const auto stalled = device.stalled()) {
        return util::Error::text(stall_text(*stalled));  // it would never run
    }
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    // With a null semaphore the count stays 0 from the zeroed struct, and Vulkan then ignores the
    // matching pointers.
    if (sync.wait_semaphore != VK_NULL_HANDLE) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &sync.wait_semaphore;
        submit.pWaitDstStageMask = &sync.wait_stage;
    }
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    if (sync.signal_semaphore != VK_NULL_HANDLE) {
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &sync.signal_semaphore;
    }
    KTRY(util::vk_check(device.fns().vkQueueSubmit(queue.handle, 1, &submit, sync.fence)));
    util::note_progress();
    return util::Ok();
}

}  // namespace core::vulkan
