#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/command_pool.h"
#include "vulkan/command_recorder.h"
#include "vulkan/queue.h"

#include <utility>

namespace core::vulkan {

// Set-up work (uploads, read-backs, mipmaps, layout changes) recorded into a throw-away
// command buffer and waited for. A failed step returns its result code and frees what it
// made; the thread carries on. The queue must be of the pool's family.

// A primary command buffer from `pool`, begun for one submission.
util::Result<VkCommandBuffer> begin_single_time_commands(const CommandPool& pool);
// Ends and submits the buffer (no semaphores, no fence), waits for the queue to be idle and
// frees the buffer, whichever step fails.
util::Result<void> end_single_time_commands(const CommandPool& pool, Queue queue,
                                            VkCommandBuffer commands);

// The two around `record`, which is called with a CommandRecorder for the buffer (and not
// at all when the buffer cannot be made).
template <class Record>
util::Result<void> run_single_time_commands(const CommandPool& pool, Queue queue, Record&& record) {
    util::Result<VkCommandBuffer> commands = begin_single_time_commands(pool);
    if (!commands.ok()) {
        return std::move(commands).error();
    }
    std::forward<Record>(record)(CommandRecorder(pool.device(), *commands));
    return end_single_time_commands(pool, queue, *commands);
}

}  // namespace core::vulkan
