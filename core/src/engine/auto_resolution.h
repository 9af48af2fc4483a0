#pragma once

#include <cstdint>
#include <optional>

namespace core::engine {

struct MessageHub;

// Moves the resolution divider in quarter steps from 90-frame windows of frame times: up at
// once when frames are slow or the GPU is near its limit, down only after a run of clean
// windows, and more cautiously after a lowering that did not hold. Pure: the caller hands in
// the period, the frame time, the divider and the GPU time, and applies what comes back.
struct AutoResolution {
    std::uint32_t window_frames = 0;
    std::uint32_t window_slow = 0;    // frames slower than kSlowFactor periods
    bool last_step_was_down = false;  // a lowering not yet confirmed by a clean window
    std::uint32_t clean_windows = 0;
    std::uint32_t clean_windows_needed = kFirstCleanWindowsNeeded;
    bool seen_auto_flag = false;  // the resolution-auto setting as last seen

    static constexpr std::uint32_t kWindowFrames = 90;
    static constexpr float kSlowFactor = 1.2f;
    static constexpr float kIgnoreFactor = 8.0f;  // longer frames (a pause) are not counted
    static constexpr float kSlowWindowRatio = 0.25f;
    static constexpr float kStep = 0.25f;
    static constexpr float kMinDivider = 1.0f;
    static constexpr float kMaxDivider = 4.0f;
    static constexpr float kMaxGpuBoundDivider = 3.0f;
    static constexpr float kGpuLimitShare = 0.35f;  // of the period, for GPU time
    static constexpr float kGpuHeadroom = 0.85f;    // margin a lowering must leave below that
    static constexpr std::uint32_t kFirstCleanWindowsNeeded = 4;
    static constexpr std::uint32_t kMaxCleanWindowsNeeded = 64;

    void reset(bool auto_flag);

    // One frame: `period` the frame period and `dt` this frame's duration in seconds,
    // `divider` the current resolution divider, `gpu_ms` the smoothed GPU time when known.
    // Returns the divider to apply, in [1, 4], when the window asks for a change; the change
    // is logged here.
    std::optional<float> step(float period, float dt, float divider, std::optional<float> gpu_ms);

  private:
    void reset_window();
    std::optional<float> apply(float from, float to);
};

// The divider as the controller reads it: [1, 4], a value that is not finite counts as 1.
float clamp_divider(float divider);

// One step against the process-wide divider: on a change, stores the new divider and asks the
// main thread to rebuild the viewport. True when the divider changed.
bool run_auto_resolution_step(AutoResolution& controller, float period, float dt,
                              std::optional<float> gpu_ms, const MessageHub& hub);

}  // namespace core::engine
