#pragma once

#include "util/channel.h"
#include "vulkan/capture_pending.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace core::vulkan {

struct CapturedFrame;

// One frame the read-back thread has made visible to the host.
struct ReadCapture {
    std::shared_ptr<const CapturedFrame> frame;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is_bgra = false;
    bool is_srgb = false;
};

// Where the read-back thread hands each frame; called on that thread.
using CaptureSink = std::function<void(ReadCapture)>;

// Body of the capture read-back thread: for each capture, waits for its copy, makes the
// bytes visible to the host and hands `sink` a frame that gives the slot back on
// `returned_slots` when released. Returns once `captures` is closed. Waits and invalidations
// that fail are not reported: every capture received reaches the sink.
void capture_readback_loop(util::Receiver<PendingCapture> captures,
                           util::Sender<std::uint64_t> returned_slots, CaptureSink sink);

}  // namespace core::vulkan
