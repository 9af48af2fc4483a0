#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/load_governor.h"

namespace core::engine {

// What the frame-rate choice of one render-thread iteration depends on.
struct PacingInputs {
    std::int32_t frame_limit_mode = 0;  // 0 automatic, 1 capped
    float fps_cap = 0.0f;               // the capped mode's target
    float scene_frame_rate = 60.0f;     // the shown scene's frame-rate hint
    bool has_scene = false;
    bool scene_scaling = false;
    float divider = 1.0f;      // the resolution divider as set
    float process_cap = 0.0f;  // the process-wide cap, 0 when none
};

inline constexpr float kDefaultFps = 60.0f;
inline constexpr float kMinFps = 1.0f;
inline constexpr float kMaxFps = 240.0f;
// How long a paused thread that is already late waits, so that it does not spin.
inline constexpr std::chrono::milliseconds kPausedSleep{16};
// A frame this many periods long, twice as long as its GPU work, is a stall, not load.
inline constexpr float kStallFactor = 1.2f;

struct FrameTarget {
    float fps = kDefaultFps;
    float period = 1.0f / kDefaultFps;  // seconds
    bool governed = false;              // the governor sets the target and is to be fed
    // Governed pacing was switched or the divider moved: the governor started over, and an
    // automatic divider factor it had raised no longer applies.
    bool pacing_changed = false;
};

// The automatic mode hands the target to the governor only while a scene is shown and
// scene scaling is on.
bool governed_pacing(std::int32_t frame_limit_mode, bool has_scene, bool scene_scaling);

// 30 for a finite hint of at most 30, else 60.
float preferred_fps(float scene_frame_rate);

// Chooses one iteration's frame-rate target, resetting `governor` when pacing changed or the
// scene's preferred rate moved. Remembers what it saw for the next call.
class FramePacer {
  public:
    // `divider` as at thread start; governed pacing counts as off.
    explicit FramePacer(float divider);

    FrameTarget choose(const PacingInputs& inputs, LoadGovernor& governor);

  private:
    bool scaling_was_active_ = false;
    float previous_divider_ = 1.0f;
};

// A frame that took more than 1.2 periods while its GPU work took less than half of it was
// held up by something else (a blocked present, a busy system); the controllers must not see
// it. Needs a GPU time.
bool is_stall_frame(std::optional<float> gpu_ms, float dt, float period);

// How long to sleep after an iteration that took `elapsed`: the rest of the period, or, when
// it is already over, nothing, or kPausedSleep while paused.
std::chrono::nanoseconds pacing_sleep(float period, std::chrono::nanoseconds elapsed, bool paused);

}  // namespace core::engine
