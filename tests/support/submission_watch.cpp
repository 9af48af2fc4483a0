/*
 * Puts wrappers in place of eight device functions and follows each image from the barrier that
 * names it, through the submission of its command buffer, to the wait on that submission's fence.
 * Images collect per command buffer, a submit copies them into the list of unfinished submissions,
 * and a successful fence or idle wait takes entries off that list. Destroying an image then only
 * needs a search of what is left. The wrappers are plain functions, so they share one static
 * record behind a mutex, and hook() must have stored the real functions before a wrapper runs.
 */
#ifndef _WIN32

#include "support/submission_watch.h"

#include <fmt/format.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace korvel_test {

namespace {

// One vkQueueSubmit call, however many VkSubmitInfo it carries, because one fence covers them all.
// With a null fence only an idle wait can finish it.
struct Submission {
    VkFence fence = VK_NULL_HANDLE;
    std::unordered_set<VkImage> images;
};

struct WatchState {
    std::mutex mutex;
    core::vulkan::DeviceFunctions real;
    // What each command buffer has named since it was last begun.
    std::unordered_map<VkCommandBuffer, std::unordered_set<VkImage>> recorded;
    std::vector<Submission> unfinished;
    // Fences the host has waited for since they were last submitted; watched_status lets only
    // these read as signalled.
    std::unordered_set<VkFence> waited;
    std::vector<std::string> early;
    // Also counts images that no submission ever named, since the test is only that no unfinished
    // one does.
    std::size_t settled = 0;

    void finish(VkFence fence) {
        std::erase_if(unfinished, [&](const Submission& s) { return s.fence == fence; });
        waited.insert(fence);
    }
};

WatchState& state() {
    static WatchState watch;
    return watch;
}

VKAPI_ATTR VkResult VKAPI_CALL watched_begin(VkCommandBuffer cmd,
                                             const VkCommandBufferBeginInfo* info) {
    WatchState& s = state();
    {
        std::lock_guard lock(s.mutex);
        // Beginning a command buffer discards its earlier commands, so images from the last
        // recording must not count for the next submit.
        s.recorded[cmd].clear();
    }
    return s.real.vkBeginCommandBuffer(cmd, info);
}

VKAPI_ATTR void VKAPI_CALL
watched_barrier(VkCommandBuffer cmd, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                VkDependencyFlags flags, std::uint32_t memory_count, const VkMemoryBarrier* memory,
                std::uint32_t buffer_count, const VkBufferMemoryBarrier* buffers,
                std::uint32_t image_count, const VkImageMemoryBarrier* images) {
    WatchState& s = state();
    {
        std::lock_guard lock(s.mutex);
        for (const VkImageMemoryBarrier& barrier : std::span(images, image_count)) {
            s.recorded[cmd].insert(barrier.image);
        }
    }
    // The lock is released before the driver is called, here and in the other wrappers, so a slow
    // driver call does not hold up other threads' tracking.
    s.real.vkCmdPipelineBarrier(cmd, src, dst, flags, memory_count, memory, buffer_count, buffers,
                                image_count, images);
}

VKAPI_ATTR VkResult VKAPI_CALL watched_submit(VkQueue queue, std::uint32_t count,
                                              const VkSubmitInfo* submits, VkFence fence) {
    WatchState& s = state();
    {
        std::lock_guard lock(s.mutex);
        Submission submission{fence, {}};
        for (const VkSubmitInfo& submit : std::span(submits, count)) {
            for (const VkCommandBuffer cmd :
                 std::span(submit.pCommandBuffers, submit.commandBufferCount)) {
                const auto& named = s.recorded[cmd];
                // The names are copied, because the command buffer may be begun again, and its set
                // cleared, while this submission is still unfinished.
                submission.images.insert(named.begin(), named.end());
            }
        }
        // A reused fence starts over: its earlier wait says nothing about the new work, so it must
        // be waited for again before it reads as signalled.
        s.waited.erase(fence);
        s.unfinished.push_back(std::move(submission));
    }
    return s.real.vkQueueSubmit(queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL watched_wait(VkDevice device, std::uint32_t count,
                                            const VkFence* fences, VkBool32 wait_all,
                                            std::uint64_t timeout) {
    WatchState& s = state();
    const VkResult result = s.real.vkWaitForFences(device, count, fences, wait_all, timeout);
    // With several fences and wait_all false, success means only that at least one is signalled,
    // not which, so none is marked. A timeout marks none either.
    if (result == VK_SUCCESS && (wait_all == VK_TRUE || count == 1)) {
        std::lock_guard lock(s.mutex);
        for (const VkFence fence : std::span(fences, count)) {
            s.finish(fence);
        }
    }
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL watched_status(VkDevice device, VkFence fence) {
    WatchState& s = state();
    const VkResult result = s.real.vkGetFenceStatus(device, fence);
    std::lock_guard lock(s.mutex);
    // A fence the driver reports as done still reads VK_NOT_READY until a wait on it has
    // succeeded; errors and a real VK_NOT_READY pass through unchanged.
    if (result == VK_SUCCESS && !s.waited.contains(fence)) {
        return VK_NOT_READY;
    }
    return result;
}

void finish_all(WatchState& s) {
    std::lock_guard lock(s.mutex);
    for (const Submission& submission : s.unfinished) {
        s.waited.insert(submission.fence);
    }
    s.unfinished.clear();
}

VKAPI_ATTR VkResult VKAPI_CALL watched_queue_idle(VkQueue queue) {
    WatchState& s = state();
    const VkResult result = s.real.vkQueueWaitIdle(queue);
    if (result == VK_SUCCESS) {
        finish_all(s);  // one queue in use is all these tests make
    }
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL watched_device_idle(VkDevice device) {
    WatchState& s = state();
    const VkResult result = s.real.vkDeviceWaitIdle(device);
    if (result == VK_SUCCESS) {
        finish_all(s);
    }
    return result;
}

VKAPI_ATTR void VKAPI_CALL watched_destroy_image(VkDevice device, VkImage image,
                                                 const VkAllocationCallbacks* callbacks) {
    WatchState& s = state();
    if (image != VK_NULL_HANDLE) {
        std::lock_guard lock(s.mutex);
        std::size_t users = 0;
        for (const Submission& submission : s.unfinished) {
            // Counts submissions, not barriers: an image named five times in one submit and once
            // in another, both unfinished, gives 2.
            users += submission.images.contains(image) ? 1 : 0;
        }
        if (users > 0) {
            s.early.push_back(fmt::format(
                "image destroyed while {} submission(s) using it are unfinished", users));
        } else {
            ++s.settled;
        }
        for (auto& [cmd, named] : s.recorded) {
            named.erase(image);  // a handle made later may reuse the value
        }
    }
    s.real.vkDestroyImage(device, image, callbacks);
}

}  // namespace

SubmissionWatch::SubmissionWatch() {
    // The record is static and outlives each watch, so a new watch has to empty it. The real
    // function table stays until the hook runs again.
    WatchState& s = state();
    std::lock_guard lock(s.mutex);
    s.recorded.clear();
    s.unfinished.clear();
    s.waited.clear();
    s.early.clear();
    s.settled = 0;
}

SubmissionWatch::~SubmissionWatch() = default;

core::vulkan::DeviceFunctionsHook SubmissionWatch::hook() {
    return [](core::vulkan::DeviceFunctions& fns) {
        WatchState& s = state();
        // Must come before the assignments below; copied afterwards, the table would hold the
        // wrappers and each would call itself without end.
        s.real = fns;
        fns.vkBeginCommandBuffer = watched_begin;
        fns.vkCmdPipelineBarrier = watched_barrier;
        fns.vkQueueSubmit = watched_submit;
        fns.vkWaitForFences = watched_wait;
        fns.vkGetFenceStatus = watched_status;
        fns.vkQueueWaitIdle = watched_queue_idle;
        fns.vkDeviceWaitIdle = watched_device_idle;
        fns.vkDestroyImage = watched_destroy_image;
    };
}

std::vector<std::string> SubmissionWatch::early_destroys() const {
    WatchState& s = state();
    std::lock_guard lock(s.mutex);
    return s.early;
}

std::size_t SubmissionWatch::settled_destroys() const {
    WatchState& s = state();
    std::lock_guard lock(s.mutex);
    return s.settled;
}

}  // namespace korvel_test

#endif
