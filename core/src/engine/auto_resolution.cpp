/*
 * Decides from frame times and GPU time when to change the resolution divider. step gathers a
 * window of counted frames, then tests in a fixed order: slow frames raise the divider, then the
 * GPU time may raise it or block a lowering, and only then can a clean window count towards
 * lowering. run_auto_resolution_step reads the shared divider, passes it through step and
 * publishes a change.
 */
#include "engine/auto_resolution.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_settings.h"
#include "engine/message_hub.h"
#include "util/log.h"

namespace core::engine {

namespace {

constexpr const char* kTarget = "core::engine::render_thread";

}  // namespace

float clamp_divider(float divider) {
    return std::isfinite(divider)
               ? std::clamp(divider, AutoResolution::kMinDivider, AutoResolution::kMaxDivider)
               : 1.0f;
}

void AutoResolution::reset(bool auto_flag) {
    last_step_was_down = false;
    clean_windows_needed = kFirstCleanWindowsNeeded;
    clean_windows = 0;
    window_slow = 0;
    window_frames = 0;
    seen_auto_flag = auto_flag;
}

void AutoResolution::reset_window() {
    window_frames = 0;
    window_slow = 0;
    clean_windows = 0;
}

std::optional<float> AutoResolution::apply(float from, float to) {
    KLOG_INFO(kTarget, "Auto resolution divider {} -> {}", from, to);
    reset_window();
    return clamp_divider(to);
}

std::optional<float> AutoResolution::step(float period, float dt, float divider,
                                          std::optional<float> gpu_ms) {
    // Also refuses a period that is not a positive number, which the frame-rate clamp rules
    // out but a caller could still hand in.
    if (!std::isfinite(dt) || !std::isfinite(period) || !(period > 0.0f) ||
        dt > kIgnoreFactor * period) {
        return std::nullopt;
    }
    const float d = clamp_divider(divider);

    window_frames += 1;
    // With a 16.67 ms period a frame is slow above 20 ms, and one above about 133 ms has already
    // been left out.
    if (dt > kSlowFactor * period) {
        window_slow += 1;
    }
    if (window_frames < kWindowFrames) {
        return std::nullopt;
    }
    const float slow_ratio = static_cast<float>(window_slow) / static_cast<float>(window_frames);

    // 23 slow frames of 90 (0.256) raise the divider, 22 (0.244) do not. When this follows an
    // unconfirmed lowering, the next one needs twice as many clean windows: 4, 8, 16, up to 64.
    if (slow_ratio > kSlowWindowRatio) {
        if (last_step_was_down) {
            clean_windows_needed = std::min(2 * clean_windows_needed, kMaxCleanWindowsNeeded);
        }
        last_step_was_down = false;
        const float raised = std::min(d + kStep, kMaxDivider);
        reset_window();
        return raised > d ? apply(d, raised) : std::nullopt;
    }

    if (gpu_ms) {
        const float gpu_seconds = *gpu_ms / 1000.0f;
        if (gpu_seconds > kGpuLimitShare * period) {
            last_step_was_down = false;
            const float raised = std::min(d + kStep, kMaxGpuBoundDivider);
            reset_window();
            // For a divider already at or above 3 the capped value is not larger, so this path
            // leaves it alone instead of lowering it.
            return raised > d ? apply(d, raised) : std::nullopt;
        }
        // GPU time grows with the pixel count, the square of the divider ratio.
        const float lower = std::max(d - kStep, kMinDivider);
        // Predicts the GPU time after a lowering. From 1.5 to 1.25 the ratio is 1.2, so 4 ms
        // becomes 5.76 ms; at a 16.67 ms period the bound is about 4.96 ms, and the divider holds.
        const float ratio = d / lower;
        if (gpu_seconds * ratio * ratio > kGpuLimitShare * kGpuHeadroom * period) {
            reset_window();
            return std::nullopt;
        }
    }

    if (slow_ratio != 0.0f) {
        window_frames = 0;
        window_slow = 0;
        return std::nullopt;
    }
    // A clean window right after a lowering confirms it, which takes the requirement back to its
    // first value.
    if (last_step_was_down) {
        clean_windows_needed = kFirstCleanWindowsNeeded;
    }
    clean_windows += 1;
    window_frames = 0;
    if (clean_windows >= clean_windows_needed && d > kMinDivider) {
        last_step_was_down = true;
        return apply(d, std::max(d - kStep, kMinDivider));
    }
    window_slow = 0;
    last_step_was_down = false;
    return std::nullopt;
}

bool run_auto_resolution_step(AutoResolution& controller, float period, float dt,
                              std::optional<float> gpu_ms, const MessageHub& hub) {
    const std::optional<float> next = controller.step(period, dt, resolution_divider(), gpu_ms);
    if (!next) {
        return false;
    }
    // Stored before the message goes out, so a receiver that acts at once does not read the old
    // divider.
    set_resolution_divider(*next);
    hub.send(MessageTarget::Main, msg::RefreshViewport{});
    return true;
}

}  // namespace core::engine
