#include "engine/auto_resolution.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "engine/engine_settings.h"
#include "engine/message_hub.h"
#include "support/engine_log_capture.h"

namespace core::engine {
namespace {

constexpr float kPeriod = 1.0f / 60.0f;
constexpr float kFast = kPeriod;
constexpr float kSlow = 2.0f * kPeriod;
constexpr int kBad = 30;  // of 90 frames: a third
constexpr int kMild = 5;  // some slow frames, far from a quarter
constexpr int kClean = 0;
constexpr std::optional<float> kNoGpu = std::nullopt;

// One 90-frame window with `slow` slow frames; no frame before the last may change anything.
std::optional<float> window(AutoResolution& a, int slow, float divider,
                            std::optional<float> gpu_ms = kNoGpu) {
    std::optional<float> result;
    for (int i = 0; i < 90; ++i) {
        result = a.step(kPeriod, i < slow ? kSlow : kFast, divider, gpu_ms);
        if (i < 89) {
            EXPECT_FALSE(result) << "frame " << i;
        }
    }
    return result;
}

// The divider after `windows` windows that each apply what the last one returned.
float run(AutoResolution& a, float divider, int windows, int slow,
          std::optional<float> gpu_ms = kNoGpu) {
    for (int i = 0; i < windows; ++i) {
        if (const auto next = window(a, slow, divider, gpu_ms)) {
            divider = *next;
        }
    }
    return divider;
}

TEST(AutoResolutionTest, ResetKeepsTheFlag) {
    AutoResolution a;
    EXPECT_EQ(a.clean_windows_needed, 4u);
    EXPECT_FALSE(a.seen_auto_flag);
    a.window_frames = 40;
    a.window_slow = 3;
    a.last_step_was_down = true;
    a.clean_windows = 2;
    a.clean_windows_needed = 32;
    a.reset(true);
    EXPECT_EQ(a.window_frames, 0u);
    EXPECT_EQ(a.window_slow, 0u);
    EXPECT_FALSE(a.last_step_was_down);
    EXPECT_EQ(a.clean_windows, 0u);
    EXPECT_EQ(a.clean_windows_needed, 4u);
    EXPECT_TRUE(a.seen_auto_flag);
}

TEST(AutoResolutionTest, FramesCountedAndSkipped) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float period, dt;
        bool counted, slow;
    };
    const Case cases[] = {
        {kPeriod, kNan, false, false},
        {kPeriod, kInf, false, false},
        {kInf, kFast, false, false},
        {0.0f, kFast, false, false},
        {kPeriod, 8.5f * kPeriod, false, false},  // after a pause
        {kPeriod, 8.0f * kPeriod, true, true},
        {kPeriod, 1.2f * kPeriod, true, false},
        {kPeriod, 1.25f * kPeriod, true, true},
    };
    for (const Case& c : cases) {
        AutoResolution a;
        EXPECT_FALSE(a.step(c.period, c.dt, 2.0f, kNoGpu));
        EXPECT_EQ(a.window_frames, c.counted ? 1u : 0u) << "period " << c.period << " dt " << c.dt;
        EXPECT_EQ(a.window_slow, c.slow ? 1u : 0u) << "period " << c.period << " dt " << c.dt;
    }
}

TEST(AutoResolutionTest, CleanWindowsLowerTheDividerButNeverBelowOne) {
    AutoResolution a;
    EXPECT_EQ(run(a, 1.0f, 12, kClean), 1.0f);
    EXPECT_FALSE(a.last_step_was_down);

    korvel_test::LogCapture log;
    AutoResolution b;
    EXPECT_EQ(run(b, 2.0f, 3, kClean), 2.0f);
    EXPECT_EQ(b.clean_windows, 3u);
    EXPECT_EQ(window(b, kClean, 2.0f), 1.75f);
    EXPECT_TRUE(log.contains("Auto resolution divider 2 -> 1.75"));
    EXPECT_TRUE(b.last_step_was_down);
    EXPECT_EQ(b.clean_windows, 0u);
    EXPECT_EQ(b.window_frames, 0u);

    // The next clean window confirms the lowering; the one after needs four clean windows
    // again, the confirming one among them.
    EXPECT_FALSE(window(b, kClean, 1.75f));
    EXPECT_FALSE(b.last_step_was_down);
    EXPECT_EQ(b.clean_windows, 1u);
    EXPECT_EQ(run(b, 1.75f, 3, kClean), 1.5f);
    EXPECT_EQ(run(b, 1.5f, 16, kClean), 1.0f);
}

TEST(AutoResolutionTest, SlowWindowsRaiseTheDividerUpToFour) {
    struct Case {
        float divider;
        std::optional<float> want;
    };
    const Case cases[] = {{1.0f, 1.25f}, {2.0f, 2.25f}, {3.75f, 4.0f}, {4.0f, std::nullopt}};
    for (const Case& c : cases) {
        AutoResolution a;
        a.clean_windows = 3;
        EXPECT_EQ(window(a, kBad, c.divider), c.want) << "divider " << c.divider;
        EXPECT_EQ(a.clean_windows, 0u);
        EXPECT_EQ(a.window_frames, 0u);
        EXPECT_EQ(a.window_slow, 0u);
    }
}

TEST(AutoResolutionTest, AQuarterOfSlowFramesIsNotTooSlow) {
    // 22 of 90 is under a quarter, 23 over.
    AutoResolution a;
    a.clean_windows = 2;
    EXPECT_FALSE(window(a, 22, 2.0f));
    EXPECT_EQ(a.clean_windows, 2u);  // a mildly slow window neither counts nor breaks the run
    EXPECT_EQ(window(a, 23, 2.0f), 2.25f);
}

TEST(AutoResolutionTest, ALoweringThatFailsDoublesTheWait) {
    struct Case {
        bool after_lowering;
        std::uint32_t needed, want;
    };
    const Case cases[] = {{true, 4, 8}, {true, 32, 64}, {true, 64, 64}, {false, 8, 8}};
    for (const Case& c : cases) {
        AutoResolution a;
        a.last_step_was_down = c.after_lowering;
        a.clean_windows_needed = c.needed;
        EXPECT_EQ(window(a, kBad, 1.75f), 2.0f);
        EXPECT_EQ(a.clean_windows_needed, c.want) << "needed " << c.needed;
        EXPECT_FALSE(a.last_step_was_down);
    }

    // The whole cycle: lower, fail, then eight clean windows before the next lowering.
    AutoResolution a;
    float d = run(a, 2.0f, 4, kClean);
    ASSERT_EQ(d, 1.75f);
    d = run(a, d, 1, kBad);
    ASSERT_EQ(d, 2.0f);
    EXPECT_EQ(run(a, d, 7, kClean), 2.0f);
    EXPECT_EQ(run(a, d, 1, kClean), 1.75f);
}

TEST(AutoResolutionTest, GpuTimeRaisesOrHoldsTheDivider) {
    // At 60 fps the GPU limit is 0.35 periods (5.83 ms); a lowering from 2 to 1.75 multiplies
    // the GPU time by (2 / 1.75)^2 and must stay under 85 % of that limit (4.96 ms).
    struct Case {
        float divider;
        float gpu_ms;
        int windows;
        float want;
    };
    const Case cases[] = {
        {2.0f, 6.0f, 1, 2.25f}, {2.75f, 6.0f, 1, 3.0f},
        {3.0f, 6.0f, 1, 3.0f},  {3.5f, 6.0f, 1, 3.5f},  // never lowered by the GPU rule
        {2.0f, 4.0f, 8, 2.0f},                          // 5.22 ms after a lowering: held
        {2.0f, 3.0f, 4, 1.75f},                         // 3.92 ms: lowered as without a GPU time
        {1.0f, 6.0f, 1, 1.25f},
    };
    for (const Case& c : cases) {
        AutoResolution a;
        a.last_step_was_down = true;
        EXPECT_EQ(run(a, c.divider, c.windows, kClean, c.gpu_ms), c.want)
            << "divider " << c.divider << " gpu " << c.gpu_ms;
    }

    // A held window resets the run of clean windows.
    AutoResolution a;
    a.clean_windows = 3;
    EXPECT_FALSE(window(a, kClean, 2.0f, 4.0f));
    EXPECT_EQ(a.clean_windows, 0u);
    EXPECT_EQ(a.window_frames, 0u);

    // Slow frames decide before the GPU time does.
    AutoResolution b;
    EXPECT_EQ(window(b, kBad, 3.0f, 6.0f), 3.25f);
}

TEST(AutoResolutionTest, DividerIsReadClamped) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    korvel_test::LogCapture log;
    AutoResolution a;
    EXPECT_EQ(window(a, kBad, kNan), 1.25f);
    EXPECT_TRUE(log.contains("Auto resolution divider 1 -> 1.25"));
    AutoResolution b;
    EXPECT_FALSE(window(b, kBad, 9.0f));
    EXPECT_EQ(run(b, 9.0f, 4, kClean), 3.75f);
    AutoResolution c;
    EXPECT_EQ(window(c, kBad, 0.25f), 1.25f);
}

TEST(AutoResolutionTest, StepAgainstTheProcessDividerRefreshesTheViewport) {
    auto [update_tx, update_rx] = util::make_channel<SharedMessage>();
    auto [render_tx, render_rx] = util::make_channel<SharedMessage>();
    auto [main_tx, main_rx] = util::make_channel<SharedMessage>();
    const MessageHub hub{update_tx, render_tx, main_tx, nullptr};

    set_resolution_divider(2.0f);
    AutoResolution a;
    int changes = 0;
    for (int i = 0; i < 4 * 90; ++i) {
        changes += run_auto_resolution_step(a, kPeriod, kFast, kNoGpu, hub) ? 1 : 0;
    }
    const float divider = resolution_divider();
    set_resolution_divider(1.0f);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(divider, 1.75f);

    std::vector<SharedMessage> to_main;
    for (auto r = main_rx.try_recv(); r.ok(); r = main_rx.try_recv()) {
        to_main.push_back(*r.value);
    }
    ASSERT_EQ(to_main.size(), 1u);
    EXPECT_TRUE(to_main[0]->is<msg::RefreshViewport>());
    EXPECT_FALSE(update_rx.try_recv().ok());
    EXPECT_FALSE(render_rx.try_recv().ok());
}

}  // namespace
}  // namespace core::engine
