#pragma once

#include "vulkan/capture_buffer.h"
#include "vulkan/command_buffer.h"
#include "vulkan/sync.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace core::vulkan {

// Capture slots, and so the frames that can be between capture and consumer at once.
inline constexpr std::size_t MAX_CAPTURES_IN_FLIGHT = 4;

// One host-readable copy target of the frame capture. The mapping is the buffer's own
// (CaptureBuffer::mapping), set on first use. The command buffer belongs to the context's
// graphics pool; the fence is shared with the read-back thread, which may still wait on it
// after the context let the slot go.
struct CaptureSlot {
    std::optional<CommandBuffer> command_buffer;
    std::shared_ptr<CaptureBuffer> buffer;
    std::shared_ptr<Fence> fence;  // created signalled on first use
    std::uint64_t size = 0;        // width x height x 4 of the frame size it was made for
};

}  // namespace core::vulkan
