#include "vulkan/submission.h"

namespace core::vulkan {

util::Result<void> submit_commands(const Device& device, Queue queue, VkCommandBuffer commands,
                                   const SubmitSync& sync) {
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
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
    return util::vk_check(device.fns().vkQueueSubmit(queue.handle, 1, &submit, sync.fence));
}

}  // namespace core::vulkan
