#include "vulkan/capture_readback.h"

#include "vulkan/capture_frame.h"

#include <utility>

namespace core::vulkan {

void capture_readback_loop(util::Receiver<PendingCapture> captures,
                           util::Sender<std::uint64_t> returned_slots, CaptureSink sink) {
    while (std::optional<PendingCapture> pending = captures.recv()) {
        (void)pending->fence->wait();
        (void)pending->buffer->invalidate();
        // The frame becomes the buffer's only holder besides the context, so that its release
        // alone decides when the slot is unused.
        auto frame =
            std::make_shared<const CapturedFrame>(returned_slots, std::move(pending->buffer),
                                                  pending->data, pending->length, pending->slot);
        sink(ReadCapture{std::move(frame), pending->width, pending->height, pending->is_bgra,
                         pending->is_srgb});
    }
}

}  // namespace core::vulkan
