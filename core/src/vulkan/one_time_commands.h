#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/command_pool.h"
#include "vulkan/command_recorder.h"
#include "vulkan/queue.h"
#include "vulkan/sync.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace core::vulkan {

// Set-up work (uploads, read-backs, mipmaps, layout changes) recorded into a throw-away
// command buffer and waited for. A failed step returns its result code and frees what it
// made; the thread carries on. The queue must be of the pool's family.

// How long a failed wait for a one-time submission is given once more: set-up work on a
// device that is not lost ends well within it.
inline constexpr std::uint64_t kOneTimeRetryWaitNs = 2'000'000'000;

// After a failed wait on the fence of a submission: waits on it once more for at most
// kOneTimeRetryWaitNs and says whether nothing can run the submission any more (its end seen,
// or the device lost, which leaves nothing pending). Without either the device counts as
// stalled, so that nothing the submission uses is destroyed (Device::may_destroy), and its
// command buffer and fence outlive the failure (CommandPool::keep_until_destroyed).
bool submission_settled(const Fence& fence);

// A primary command buffer from `pool`, begun for one submission.
util::Result<VkCommandBuffer> begin_single_time_commands(const CommandPool& pool);
// Ends and submits the buffer with a fence of its own, waits for that fence (not for the
// queue or the device) and frees the buffer, whichever step fails. When the wait fails, the
// fence is waited on once more for at most kOneTimeRetryWaitNs; if the end is still unseen
// and the device not lost, the buffer stays allocated and its fence is kept by the pool.
// Either way the first error is returned. The first wait's bound is the device's unless
// `bound` is given.
util::Result<void> end_single_time_commands(
    const CommandPool& pool, Queue queue, VkCommandBuffer commands,
    std::optional<std::chrono::nanoseconds> bound = std::nullopt);

// A one-time submission that is not waited for here: its owner waits for its fence and keeps
// what the work uses until the fence is seen signalled. Its command buffer is freed with it,
// except on a stalled device. The pool must outlive it.
class SubmittedCommands {
  public:
    SubmittedCommands(const CommandPool& pool, VkCommandBuffer commands, Fence fence)
        : pool_(&pool), commands_(commands), fence_(std::move(fence)) {}
    SubmittedCommands(SubmittedCommands&& other) noexcept
        : pool_(other.pool_),
          commands_(std::exchange(other.commands_, VK_NULL_HANDLE)),
          fence_(std::move(other.fence_)) {}
    SubmittedCommands& operator=(SubmittedCommands&&) = delete;
    SubmittedCommands(const SubmittedCommands&) = delete;
    SubmittedCommands& operator=(const SubmittedCommands&) = delete;
    ~SubmittedCommands();

    const Fence& fence() const { return fence_; }
    // For work whose end cannot be seen: the pool keeps the fence and the buffer stays
    // allocated until the pool goes.
    void keep_in_pool() &&;

  private:
    const CommandPool* pool_;
    VkCommandBuffer commands_;
    Fence fence_;
};

// Ends and submits the buffer with a fence of its own, without waiting; a failed step frees
// the buffer and returns its error.
util::Result<SubmittedCommands> submit_single_time_commands(const CommandPool& pool, Queue queue,
                                                            VkCommandBuffer commands);

// The two around `record`, which is called with a CommandRecorder for the buffer (and not
// at all when the buffer cannot be made).
template <class Record>
util::Result<void> run_single_time_commands(
    const CommandPool& pool, Queue queue, Record&& record,
    std::optional<std::chrono::nanoseconds> bound = std::nullopt) {
    util::Result<VkCommandBuffer> commands = begin_single_time_commands(pool);
    if (!commands.ok()) {
        return std::move(commands).error();
    }
    std::forward<Record>(record)(CommandRecorder(pool.device(), *commands));
    return end_single_time_commands(pool, queue, *commands, bound);
}

}  // namespace core::vulkan
