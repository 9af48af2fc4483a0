/*
 * Turns the settings of one render iteration into a frame-rate target, and judges afterwards
 * whether the frame was a stall and how long to sleep. The pacer compares each call with the
 * previous one and restarts the governor when its measurements no longer fit. The governor's
 * target is only read here; measured frames have to be fed to it elsewhere.
 */
#include "engine/frame_pacing.h"

#include <algorithm>
#include <cmath>

#include "engine/auto_resolution.h"

namespace core::engine {

bool governed_pacing(std::int32_t frame_limit_mode, bool has_scene, bool scene_scaling) {
    return frame_limit_mode == 0 && has_scene && scene_scaling;
}

float preferred_fps(float scene_frame_rate) {
    // The finite check matters for negative infinity, which would otherwise pass as a low rate.
    return std::isfinite(scene_frame_rate) && scene_frame_rate <= LoadGovernor::kLowFps
               ? LoadGovernor::kLowFps
               : kDefaultFps;
}

FramePacer::FramePacer(float divider) : previous_divider_(clamp_divider(divider)) {}

FrameTarget FramePacer::choose(const PacingInputs& inputs, LoadGovernor& governor) {
    FrameTarget target;
    target.governed =
        governed_pacing(inputs.frame_limit_mode, inputs.has_scene, inputs.scene_scaling);
    const float divider = clamp_divider(inputs.divider);
    const float preferred = preferred_fps(inputs.scene_frame_rate);

    // Both sides of the divider comparison have been through clamp_divider, so a change that
    // clamps to the same value does not restart the governor.
    if (target.governed != scaling_was_active_ || divider != previous_divider_) {
        governor.reset(preferred);
        target.pacing_changed = true;
        scaling_was_active_ = target.governed;
        previous_divider_ = divider;
    }

    float fps = kDefaultFps;
    if (target.governed) {
        // A new scene hint restarts the governor without reporting pacing_changed. After the reset
        // above the rates already match, so it is not reset twice.
        if (preferred != governor.preferred_fps) {
            governor.reset(preferred);
        }
        fps = governor.target_fps;
    } else if (inputs.frame_limit_mode != 0) {
        fps = inputs.fps_cap;
    }
    // Applies on top of every mode: a governed 60 with a process cap of 45 gives 45.
    if (inputs.process_cap > 0.0f) {
        fps = std::min(fps, inputs.process_cap);
    }
    // A NaN cap falls to the lowest rate rather than through the clamp.
    fps = std::isnan(fps) ? kMinFps : std::clamp(fps, kMinFps, kMaxFps);
    target.fps = fps;
    target.period = 1.0f / fps;
    return target;
}

bool is_stall_frame(std::optional<float> gpu_ms, float dt, float period) {
    // At 60 fps the limit is 20 ms, so a 30 ms frame is a stall with 10 ms of GPU work (15 > 10)
    // but not with 18 ms.
    return gpu_ms.has_value() && dt > kStallFactor * period && dt * 0.5f > *gpu_ms / 1000.0f;
}

std::chrono::nanoseconds pacing_sleep(float period, std::chrono::nanoseconds elapsed, bool paused) {
    const auto period_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(static_cast<double>(period)));
    if (elapsed >= period_ns) {
        return paused ? std::chrono::nanoseconds(kPausedSleep) : std::chrono::nanoseconds(0);
    }
    return period_ns - elapsed;
}

}  // namespace core::engine
