/*
 * Adjusts a target frame rate and a boost factor to the measured load. Frame times are gathered
 * into windows, and each finished window counts as bad, clean or in between. Repeated bad windows
 * lower the rate first and then raise the boost, while a run of clean ones undoes one step as a
 * trial. A trial that fails restores the values from before it and lengthens the wait for the
 * next.
 */
#include "engine/load_governor.h"

#include <algorithm>
#include <cmath>

namespace core::engine {

LoadGovernor LoadGovernor::with_fps(float fps) {
    LoadGovernor governor;
    governor.reset(fps);
    return governor;
}

void LoadGovernor::reset(float fps) {
    trial.reset();
    trial_clean_windows = 0;
    preferred_fps = fps;
    target_fps = fps;
    boost = 1.0f;
    window_time = 0.0f;
    window_frames = 0;
    window_slow = 0;
    bad_windows = 0;
    good_windows = 0;
    step_up_after = kFirstStepUpAfter;
}

bool LoadGovernor::on_frame(float dt, bool boost_allowed) {
    const float old_fps = target_fps;
    const float old_boost = boost;

    if (!boost_allowed && boost != 1.0f) {
        boost = 1.0f;
    }
    // Overlong and invalid frame times are left out entirely, so a single long pause cannot make a
    // window bad.
    if (std::isfinite(dt) && dt > 0.0f && dt <= kIgnoreFactor / target_fps) {
        window_time += dt;
        window_frames += 1;
        if (dt > kSlowFactor / target_fps) {
            window_slow += 1;
        }
        if (window_time >= kWindowSeconds) {
            end_window(boost_allowed);
        }
    }
    return target_fps != old_fps || boost != old_boost;
}

void LoadGovernor::end_window(bool boost_allowed) {
    // Called only right after a frame was counted, so the divisor is at least 1.
    const float slow_ratio = static_cast<float>(window_slow) / static_cast<float>(window_frames);
    window_time = 0.0f;
    window_frames = 0;
    window_slow = 0;

    if (slow_ratio > kBadWindowRatio) {
        good_windows = 0;
        // During a trial one bad window is enough to go back, without waiting for the usual
        // number.
        if (trial) {
            target_fps = trial->fps;
            // A trial begun while boosting may fail after automatic resolution took over;
            // the boost it returns to must not outlive that.
            boost = boost_allowed ? trial->boost : 1.0f;
            trial.reset();
            step_up_after = std::min(2 * step_up_after, kMaxStepUpAfter);
            bad_windows = 0;
            return;
        }
        bad_windows += 1;
        if (bad_windows < kBadWindowsToStepDown) {
            return;
        }
        bad_windows = 0;
        // With a preferred rate already at kLowFps there is no rate to give up, so the boost is
        // raised at once.
        if (target_fps > kLowFps) {
            target_fps = kLowFps;
        } else if (boost_allowed && boost < kMaxBoost) {
            boost = std::min(boost * kBoostStep, kMaxBoost);
        }
        return;
    }

    bad_windows = 0;
    // A window with a few slow frames breaks a run of bad ones but neither adds to nor clears the
    // count of clean ones.
    if (slow_ratio != 0.0f) {
        return;
    }
    if (trial) {
        trial_clean_windows += 1;
        if (trial_clean_windows >= kTrialCleanWindows) {
            trial.reset();
            // A trial that holds also brings the wait back to its shortest length, cancelling
            // earlier doublings.
            step_up_after = kFirstStepUpAfter;
        }
        return;
    }
    good_windows += 1;
    if (good_windows >= step_up_after) {
        good_windows = 0;
        step_up();
    }
}

void LoadGovernor::step_up() {
    const LoadGovernorTrial before{target_fps, boost};
    // Steps are undone in reverse order: the boost has to be back at 1 before the frame rate
    // rises. With nothing left to undo, no trial starts.
    if (boost > 1.0f) {
        const float lowered = boost / kBoostStep;
        // Repeated division leaves a little above 1; treat that as no boost at all.
        boost = lowered < 1.01f ? 1.0f : lowered;
    } else if (preferred_fps > target_fps) {
        target_fps = preferred_fps;
    } else {
        return;
    }
    trial = before;
    trial_clean_windows = 0;
}

}  // namespace core::engine
