#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/capture_pending.h"
#include "vulkan/capture_slot.h"
#include "vulkan/command_pool.h"
#include "vulkan/device.h"
#include "vulkan/queue.h"
#include "vulkan/texture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace core::vulkan {

// The frame capture's copy targets: none until the first capture, then MAX_CAPTURES_IN_FLIGHT
// slots of one frame size. The free list is a stack (the last index is taken first); a slot
// not on it is busy. Render thread only.
class CaptureSlots {
  public:
    // Copies `target` (a colour target of `format` in TRANSFER_SRC_OPTIMAL) into a free slot
    // and submits the copy to `queue`, with command buffers from `pool` (of the queue's
    // family). Nothing when every slot is busy; an error for a failed allocation, submission
    // or map, and the text "capture slots busy during resize" while frames of another size
    // are held.
    util::Result<std::optional<PendingCapture>> capture(const std::shared_ptr<Device>& device,
                                                        const CommandPool& pool, Queue queue,
                                                        const Texture& target, VkFormat format);
    // Waits for the copy of every busy slot; the first error met.
    util::Result<void> wait() const;
    // Puts a returned slot back on the free list; an unknown or already free index, or one
    // whose buffer a frame or copy still holds, is ignored.
    void release(std::uint64_t slot);

    const std::vector<CaptureSlot>& slots() const { return slots_; }
    const std::vector<std::uint64_t>& free_slots() const { return free_; }

  private:
    bool is_free(std::uint64_t slot) const;
    util::Result<void> rebuild(const std::shared_ptr<Device>& device, const CommandPool& pool,
                               std::uint64_t size);
    util::Result<PendingCapture> submit(const std::shared_ptr<Device>& device,
                                        const CommandPool& pool, Queue queue, std::uint64_t s,
                                        const Texture& target, VkFormat format);

    std::vector<CaptureSlot> slots_;
    std::vector<std::uint64_t> free_;
};

}  // namespace core::vulkan
