#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/command_pool.h"
#include "vulkan/queue.h"

namespace core::vulkan {

// Set-up work (uploads, read-backs, mipmaps, layout changes) recorded into a throw-away
// command buffer and waited for. Both steps stop the calling thread on any failure: they run
// only where the device is known good. The queue must be of the pool's family.
VkCommandBuffer begin_single_time_commands(const CommandPool& pool);
// Ends and submits the buffer (no semaphores, no fence), waits for the queue to be idle and
// frees the buffer.
void end_single_time_commands(const CommandPool& pool, Queue queue, VkCommandBuffer commands);

}  // namespace core::vulkan
