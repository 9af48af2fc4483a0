#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/device.h"
#include "vulkan/queue.h"

namespace core::vulkan {

// What one submission waits for before `wait_stage` and what it signals; each may be null.
struct SubmitSync {
    VkSemaphore wait_semaphore = VK_NULL_HANDLE;
    VkPipelineStageFlags wait_stage = 0;
    VkSemaphore signal_semaphore = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
};

// The renderer's one way onto a queue: one recorded command buffer in one batch. The result
// code of a failed vkQueueSubmit is returned.
util::Result<void> submit_commands(const Device& device, Queue queue, VkCommandBuffer commands,
                                   const SubmitSync& sync = {});

}  // namespace core::vulkan
