#pragma once

#include "engine/message_hub.h"
#include "util/channel.h"
#include "vulkan/capture_pending.h"

#include <cstdint>
#include <memory>

namespace core::vulkan {

// Body of the capture read-back thread: for each capture, waits for its copy, makes the
// bytes visible to the host and sends the main thread a CaptureFrame whose frame hands the
// slot back on `returned_slots` when released. Returns once `captures` is closed. Waits and
// invalidations that fail are not reported: every capture received becomes a CaptureFrame.
void capture_readback_loop(util::Receiver<PendingCapture> captures,
                           util::Sender<std::uint64_t> returned_slots,
                           std::shared_ptr<const engine::MessageHub> hub);

}  // namespace core::vulkan
