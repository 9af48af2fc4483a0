#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/auto_resolution.h"
#include "engine/draw_outcome.h"
#include "engine/frame_pacing.h"
#include "engine/load_governor.h"
#include "engine/recreate_surface.h"
#include "platform/thread.h"
#include "util/channel.h"
#include "vulkan/capture_pending.h"
#include "vulkan/mesh_jobs_state.h"

namespace core::engine {

using RenderClock = std::chrono::steady_clock;

// What the render thread keeps beside its context, from thread start to thread end.
struct RenderThreadState {
    explicit RenderThreadState(RenderClock::time_point now, float divider)
        : pacer(divider), fps_window_start(now), previous_iteration_start(now) {}

    ContextSlot context;
    // The terrain variants registered so far, registered again with a new context.
    vulkan::MeshVariantStore mesh_variants;
    LoadGovernor governor = LoadGovernor::with_fps(kDefaultFps);
    AutoResolution auto_resolution;
    // Whether governed pacing was on and the divider it saw, as of the previous iteration.
    FramePacer pacer;
    // Smoothed GPU time of a frame in milliseconds, once one was measured.
    std::optional<float> gpu_ms;
    std::uint32_t frames_this_second = 0;
    DrawJudge draw_judge;
    bool device_stall_reported = false;
    RenderClock::time_point fps_window_start;
    RenderClock::time_point previous_iteration_start;
    // Frame capture: copies go to the read-back thread, released frames' slots come back.
    util::Sender<vulkan::PendingCapture> pending_capture_sender;
    util::Receiver<std::uint64_t> returned_slot_receiver;
    platform::Thread readback_thread;  // never joined
};

}  // namespace core::engine
