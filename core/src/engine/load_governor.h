#pragma once

#include <cstdint>
#include <optional>

namespace core::engine {

// The target and boost a running trial returns to when it fails.
struct LoadGovernorTrial {
    float fps = 0.0f;
    float boost = 1.0f;
};

// Chooses the frame-rate target (30 or 60) and a resolution boost from one-second windows of
// frame times. It lowers the frame rate first and the resolution second, gives them back in
// the other order, and tries every step up on trial before keeping it. Pure: the caller hands
// in each frame's duration, so nothing here reads a clock.
struct LoadGovernor {
    std::optional<LoadGovernorTrial> trial;
    std::uint32_t trial_clean_windows = 0;
    float preferred_fps = 60.0f;  // 30 or 60, from the scene's frame-rate hint
    float target_fps = 60.0f;
    float boost = 1.0f;        // in [1, 2], raises the resolution divider
    float window_time = 0.0f;  // seconds summed in the current window
    std::uint32_t window_frames = 0;
    std::uint32_t window_slow = 0;  // frames slower than kSlowFactor periods
    std::uint32_t bad_windows = 0;
    std::uint32_t good_windows = 0;
    std::uint32_t step_up_after = kFirstStepUpAfter;

    static constexpr float kWindowSeconds = 1.0f;
    static constexpr float kSlowFactor = 1.25f;      // a frame this many periods long is slow
    static constexpr float kIgnoreFactor = 8.0f;     // longer frames (a pause) are not counted
    static constexpr float kBadWindowRatio = 0.25f;  // more slow frames than this is bad
    static constexpr float kLowFps = 30.0f;
    static constexpr float kBoostStep = 1.25f;
    static constexpr float kMaxBoost = 2.0f;
    static constexpr std::uint32_t kBadWindowsToStepDown = 2;
    static constexpr std::uint32_t kTrialCleanWindows = 3;
    static constexpr std::uint32_t kFirstStepUpAfter = 10;
    static constexpr std::uint32_t kMaxStepUpAfter = 160;

    static LoadGovernor with_fps(float fps);
    void reset(float fps);

    // Adds one frame of `dt` seconds and judges the window once it is full. A boost is allowed
    // while the resolution is not under automatic control. True when the target or the boost
    // changed.
    bool on_frame(float dt, bool boost_allowed);

    // Gives back one step: resolution before frame rate. Starts a trial when it changed
    // anything.
    void step_up();

  private:
    void end_window(bool boost_allowed);
};

}  // namespace core::engine
