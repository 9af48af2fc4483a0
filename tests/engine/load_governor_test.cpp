#include "engine/load_governor.h"

#include <gtest/gtest.h>

#include <limits>

namespace core::engine {
namespace {

// Frame times that sum to exactly one second in binary floats, so every window below closes
// on its last frame: fast is under 1.25 periods at 30 and at 60 fps, slow is over both and
// still short enough to count.
constexpr float kFast = 1.0f / 64.0f;
constexpr float kSlow = 1.0f / 16.0f;

// One whole window of `slow` slow frames and the fast frames that fill it; returns whether
// the closing frame reported a change (no earlier frame may report one).
bool feed_window(LoadGovernor& g, int slow, bool boost_allowed = true) {
    const int fast = 64 - 4 * slow;
    EXPECT_GE(fast, 0);
    const int frames = slow + fast;
    bool changed = false;
    for (int i = 0; i < frames; ++i) {
        const bool last = i == frames - 1;
        changed = g.on_frame(i < slow ? kSlow : kFast, boost_allowed);
        if (!last) {
            EXPECT_FALSE(changed) << "frame " << i << " of the window";
        }
    }
    EXPECT_EQ(g.window_frames, 0u) << "the window did not close";
    return changed;
}

constexpr int kBad = 16;  // every frame slow
constexpr int kClean = 0;
constexpr int kMild = 4;  // 4 of 52 slow: neither bad nor clean

// Two bad windows at 60: the state the step-down tests start from.
LoadGovernor stepped_down_to_30() {
    LoadGovernor g = LoadGovernor::with_fps(60.0f);
    feed_window(g, kBad);
    feed_window(g, kBad);
    return g;
}

TEST(LoadGovernorTest, ResetClearsEverything) {
    LoadGovernor g = stepped_down_to_30();
    g.boost = 1.5f;
    g.trial = LoadGovernorTrial{60.0f, 1.25f};
    g.trial_clean_windows = 2;
    g.window_time = 0.5f;
    g.window_frames = 7;
    g.window_slow = 3;
    g.bad_windows = 1;
    g.good_windows = 4;
    g.step_up_after = 80;

    g.reset(30.0f);
    EXPECT_FALSE(g.trial);
    EXPECT_EQ(g.trial_clean_windows, 0u);
    EXPECT_EQ(g.preferred_fps, 30.0f);
    EXPECT_EQ(g.target_fps, 30.0f);
    EXPECT_EQ(g.boost, 1.0f);
    EXPECT_EQ(g.window_time, 0.0f);
    EXPECT_EQ(g.window_frames, 0u);
    EXPECT_EQ(g.window_slow, 0u);
    EXPECT_EQ(g.bad_windows, 0u);
    EXPECT_EQ(g.good_windows, 0u);
    EXPECT_EQ(g.step_up_after, 10u);

    const LoadGovernor fresh;
    EXPECT_EQ(fresh.target_fps, 60.0f);
    EXPECT_EQ(fresh.preferred_fps, 60.0f);
    EXPECT_EQ(fresh.step_up_after, 10u);
}

TEST(LoadGovernorTest, FramesCountedAndIgnored) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float period = 1.0f / 60.0f;
    struct Case {
        float dt;
        bool counted;
        bool slow;
    };
    const Case cases[] = {
        {0.0f, false, false},          {-0.01f, false, false},
        {kNan, false, false},          {kInf, false, false},
        {8.0f * period, true, true},   {8.5f * period, false, false},  // after a pause
        {1.25f * period, true, false}, {1.3f * period, true, true},
        {0.5f * period, true, false},
    };
    for (const Case& c : cases) {
        LoadGovernor g = LoadGovernor::with_fps(60.0f);
        EXPECT_FALSE(g.on_frame(c.dt, true));
        EXPECT_EQ(g.window_frames, c.counted ? 1u : 0u) << "dt " << c.dt;
        EXPECT_EQ(g.window_slow, c.slow ? 1u : 0u) << "dt " << c.dt;
        EXPECT_EQ(g.window_time, c.counted ? c.dt : 0.0f) << "dt " << c.dt;
    }
}

TEST(LoadGovernorTest, AQuarterOfSlowFramesIsNotABadWindow) {
    // Slow frames of 5/128 s and fast ones of 1/128 s fill one second exactly: 16 slow of 64
    // is 25 %, 17 of 60 is over.
    for (auto [slow, bad] : {std::pair{16, false}, std::pair{17, true}}) {
        LoadGovernor g = LoadGovernor::with_fps(60.0f);
        const int frames = slow + (128 - 5 * slow);
        for (int i = 0; i < frames; ++i) {
            g.on_frame(i < slow ? 5.0f / 128.0f : 1.0f / 128.0f, true);
        }
        ASSERT_EQ(g.window_frames, 0u);
        EXPECT_EQ(g.bad_windows, bad ? 1u : 0u) << slow << " slow frames";
    }
}

TEST(LoadGovernorTest, TwoBadWindowsStepDownFrameRateThenBoost) {
    LoadGovernor g = LoadGovernor::with_fps(60.0f);
    EXPECT_FALSE(feed_window(g, kBad));
    EXPECT_EQ(g.bad_windows, 1u);
    EXPECT_TRUE(feed_window(g, kBad));
    EXPECT_EQ(g.target_fps, 30.0f);
    EXPECT_EQ(g.boost, 1.0f);
    EXPECT_EQ(g.bad_windows, 0u);

    // At 30 fps the resolution goes next, in steps of 1.25 up to 2.
    const float boosts[] = {1.25f, 1.5625f, 1.953125f, 2.0f};
    for (float want : boosts) {
        EXPECT_FALSE(feed_window(g, kBad));
        EXPECT_TRUE(feed_window(g, kBad));
        EXPECT_FLOAT_EQ(g.boost, want);
        EXPECT_EQ(g.target_fps, 30.0f);
    }
    EXPECT_FALSE(feed_window(g, kBad));
    EXPECT_FALSE(feed_window(g, kBad));
    EXPECT_EQ(g.boost, 2.0f);
}

TEST(LoadGovernorTest, NoBoostWhileResolutionIsAutomatic) {
    LoadGovernor g = stepped_down_to_30();
    EXPECT_FALSE(feed_window(g, kBad, false));
    EXPECT_FALSE(feed_window(g, kBad, false));
    EXPECT_EQ(g.boost, 1.0f);
    EXPECT_EQ(g.target_fps, 30.0f);
}

TEST(LoadGovernorTest, BoostIsDroppedOnTheNextFrameOnceNotAllowed) {
    // Also on a frame that is not counted: the boost must follow the setting at once.
    for (float dt : {kFast, 10.0f}) {
        LoadGovernor g = stepped_down_to_30();
        g.boost = 1.5625f;
        EXPECT_TRUE(g.on_frame(dt, false));
        EXPECT_EQ(g.boost, 1.0f);
        EXPECT_FALSE(g.on_frame(dt, false));
    }
}

TEST(LoadGovernorTest, OnlyConsecutiveBadWindowsStepDown) {
    for (int between : {kClean, kMild}) {
        LoadGovernor g = LoadGovernor::with_fps(60.0f);
        feed_window(g, kBad);
        feed_window(g, between);
        EXPECT_EQ(g.bad_windows, 0u);
        EXPECT_FALSE(feed_window(g, kBad));
        EXPECT_EQ(g.target_fps, 60.0f) << "window between with " << between << " slow frames";
    }
}

TEST(LoadGovernorTest, TrialStepUpFailsAndBacksOff) {
    LoadGovernor g = stepped_down_to_30();
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(feed_window(g, kClean));
    }
    EXPECT_EQ(g.good_windows, 9u);
    EXPECT_TRUE(feed_window(g, kClean));  // the tenth
    EXPECT_EQ(g.target_fps, 60.0f);
    ASSERT_TRUE(g.trial);
    EXPECT_EQ(g.trial->fps, 30.0f);
    EXPECT_EQ(g.trial->boost, 1.0f);
    EXPECT_EQ(g.good_windows, 0u);

    // One bad window ends the trial at once; the wait before the next one doubles.
    EXPECT_TRUE(feed_window(g, kBad));
    EXPECT_EQ(g.target_fps, 30.0f);
    EXPECT_FALSE(g.trial);
    EXPECT_EQ(g.step_up_after, 20u);
    EXPECT_EQ(g.bad_windows, 0u);

    // Every failure doubles the wait, up to 160 clean windows.
    for (std::uint32_t want : {40u, 80u, 160u, 160u}) {
        for (std::uint32_t i = 1; i < g.step_up_after; ++i) {
            EXPECT_FALSE(feed_window(g, kClean));
        }
        EXPECT_TRUE(feed_window(g, kClean));
        ASSERT_TRUE(g.trial);
        EXPECT_TRUE(feed_window(g, kBad));
        EXPECT_EQ(g.step_up_after, want);
    }
}

TEST(LoadGovernorTest, TrialStepUpHoldsAfterThreeCleanWindows) {
    LoadGovernor g = stepped_down_to_30();
    g.step_up_after = 20;  // as after a failed trial
    g.good_windows = 19;
    EXPECT_TRUE(feed_window(g, kClean));
    ASSERT_TRUE(g.trial);

    // Mildly slow windows during a trial neither count for it nor end it.
    EXPECT_FALSE(feed_window(g, kMild));
    EXPECT_FALSE(feed_window(g, kClean));
    EXPECT_FALSE(feed_window(g, kMild));
    EXPECT_FALSE(feed_window(g, kClean));
    EXPECT_TRUE(g.trial);
    EXPECT_EQ(g.trial_clean_windows, 2u);
    EXPECT_FALSE(feed_window(g, kClean));
    EXPECT_FALSE(g.trial);
    EXPECT_EQ(g.target_fps, 60.0f);
    EXPECT_EQ(g.step_up_after, 10u);
    EXPECT_EQ(g.good_windows, 0u);  // trial windows do not count towards the next step
}

TEST(LoadGovernorTest, StepUpGivesBackResolutionBeforeFrameRate) {
    struct Case {
        float preferred, target, boost;
        float want_target, want_boost;
        bool trial;
    };
    const Case cases[] = {
        {60.0f, 30.0f, 2.0f, 30.0f, 1.6f, true},
        {60.0f, 30.0f, 1.5625f, 30.0f, 1.25f, true},
        {60.0f, 30.0f, 1.25f, 30.0f, 1.0f, true},
        {60.0f, 30.0f, 1.26f, 30.0f, 1.0f, true},  // 1.008 rounds to no boost
        {60.0f, 30.0f, 1.0f, 60.0f, 1.0f, true},
        {60.0f, 60.0f, 1.0f, 60.0f, 1.0f, false},
        {30.0f, 30.0f, 1.0f, 30.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        LoadGovernor g = LoadGovernor::with_fps(c.preferred);
        g.target_fps = c.target;
        g.boost = c.boost;
        g.trial_clean_windows = 5;
        g.step_up();
        EXPECT_EQ(g.target_fps, c.want_target) << "boost " << c.boost;
        EXPECT_FLOAT_EQ(g.boost, c.want_boost) << "boost " << c.boost;
        ASSERT_EQ(g.trial.has_value(), c.trial) << "boost " << c.boost;
        if (c.trial) {
            EXPECT_EQ(g.trial->fps, c.target);
            EXPECT_EQ(g.trial->boost, c.boost);
            EXPECT_EQ(g.trial_clean_windows, 0u);
        } else {
            EXPECT_EQ(g.trial_clean_windows, 5u);
        }
    }
}

TEST(LoadGovernorTest, FailedTrialRestoresBoostOnlyWhileAllowed) {
    for (bool allowed : {true, false}) {
        LoadGovernor g = stepped_down_to_30();
        g.boost = 1.5625f;
        g.step_up();  // trial from (30, 1.5625) to (30, 1.25)
        ASSERT_TRUE(g.trial);
        if (!allowed) {
            EXPECT_TRUE(g.on_frame(0.0f, false));  // automatic resolution took over
            EXPECT_EQ(g.boost, 1.0f);
        }
        EXPECT_EQ(feed_window(g, kBad, allowed), allowed);
        EXPECT_FALSE(g.trial);
        EXPECT_EQ(g.boost, allowed ? 1.5625f : 1.0f);
        EXPECT_EQ(g.target_fps, 30.0f);
    }
}

}  // namespace
}  // namespace core::engine
