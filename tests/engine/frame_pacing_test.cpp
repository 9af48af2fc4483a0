/*
 * Checks frame pacing with fixed inputs instead of a running clock. FramePacer::choose turns one
 * iteration's settings into a frame rate, its period and a governed flag, and resets the load
 * governor when the hint, the divider or the governed state changes. The pacer remembers the
 * previous iteration, so the change tests depend on the order of their calls. Stall detection and
 * sleep length are free functions that get their whole input as arguments.
 */
#include "engine/frame_pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace core::engine {
namespace {

using namespace std::chrono_literals;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Takes process_cap before divider, the reverse of their order in PacingInputs. A process cap of 0
// sets no limit: the capped 45 case leaves it at 0 and still gets 45.
PacingInputs inputs(std::int32_t mode, float cap, float hint, bool has_scene, bool scaling,
                    float process_cap = 0.0f, float divider = 1.0f) {
    return PacingInputs{mode, cap, hint, has_scene, scaling, divider, process_cap};
}

struct TargetCase {
    std::string name;
    PacingInputs in;
    float fps;
    bool governed;
};

TEST(FramePacingTest, TargetOfOneIteration) {
    const std::vector<TargetCase> cases = {
        {"capped with cap 0 clamps to 1 fps", inputs(1, 0.0f, 60.0f, true, true), 1.0f, false},
        {"capped with a NaN cap", inputs(1, kNaN, 60.0f, true, true), 1.0f, false},
        {"capped above 240 clamps", inputs(1, 1000.0f, 60.0f, true, true), 240.0f, false},
        {"capped 45", inputs(1, 45.0f, 30.0f, true, true), 45.0f, false},
        {"automatic without a scene ignores the hint", inputs(0, 0.0f, 30.0f, false, true), 60.0f,
         false},
        {"automatic without scene scaling", inputs(0, 0.0f, 30.0f, true, false), 60.0f, false},
        {"governed with hint 30", inputs(0, 0.0f, 30.0f, true, true), 30.0f, true},
        {"governed with hint 24 counts as 30", inputs(0, 0.0f, 24.0f, true, true), 30.0f, true},
        {"governed with a NaN hint", inputs(0, 0.0f, kNaN, true, true), 60.0f, true},
        {"process cap below the automatic 60", inputs(0, 0.0f, 60.0f, false, false, 25.0f), 25.0f,
         false},
        {"process cap below the frame limit", inputs(1, 144.0f, 60.0f, false, false, 50.0f), 50.0f,
         false},
        {"process cap above the target does nothing", inputs(1, 30.0f, 60.0f, false, false, 120.0f),
         30.0f, false},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because choose compares with the iteration before. The
        // governor starts at 60, so getting 30 for hint 30 also shows that the reset takes effect
        // within the same call.
        FramePacer pacer(1.0f);
        LoadGovernor governor = LoadGovernor::with_fps(60.0f);
        const FrameTarget target = pacer.choose(c.in, governor);
        EXPECT_EQ(target.fps, c.fps);
        EXPECT_FLOAT_EQ(target.period, 1.0f / c.fps);
        EXPECT_EQ(target.governed, c.governed);
    }
}

TEST(FramePacingTest, HintChangeResetsTheGovernorAtTheNextIteration) {
    FramePacer pacer(1.0f);
    LoadGovernor governor = LoadGovernor::with_fps(60.0f);

    FrameTarget target = pacer.choose(inputs(0, 0.0f, 30.0f, true, true), governor);
    EXPECT_TRUE(target.pacing_changed);  // governed pacing switched on
    EXPECT_EQ(governor.preferred_fps, 30.0f);
    EXPECT_EQ(target.fps, 30.0f);

    // The governor's own choice stands while the hint holds.
    governor.target_fps = 30.0f;
    // Boost serves as a marker: a reset would put it back to 1, so 1.5 surviving the call shows
    // the governor was left alone.
    governor.boost = 1.5f;
    target = pacer.choose(inputs(0, 0.0f, 30.0f, true, true), governor);
    EXPECT_FALSE(target.pacing_changed);
    EXPECT_EQ(governor.boost, 1.5f);

    // Going from hint 30 to 60 resets the governor while pacing_changed stays false, so that flag
    // does not report hint changes.
    target = pacer.choose(inputs(0, 0.0f, 60.0f, true, true), governor);
    EXPECT_FALSE(target.pacing_changed);
    EXPECT_EQ(target.fps, 60.0f);
    EXPECT_EQ(governor.preferred_fps, 60.0f);
    EXPECT_EQ(governor.target_fps, 60.0f);
    EXPECT_EQ(governor.boost, 1.0f);
}

TEST(FramePacingTest, DividerOrPacingModeChangeStartsTheGovernorOver) {
    FramePacer pacer(2.0f);
    LoadGovernor governor = LoadGovernor::with_fps(60.0f);
    // Not governed at the first iteration, same divider as at start: nothing to reset.
    EXPECT_FALSE(
        pacer.choose(inputs(0, 0.0f, 60.0f, false, true, 0.0f, 2.0f), governor).pacing_changed);

    governor.boost = 1.25f;
    EXPECT_TRUE(
        pacer.choose(inputs(0, 0.0f, 60.0f, false, true, 0.0f, 2.5f), governor).pacing_changed);
    EXPECT_EQ(governor.boost, 1.0f);

    // A divider outside [1, 4] is seen clamped: 9 and 4 are the same divider.
    EXPECT_TRUE(
        pacer.choose(inputs(0, 0.0f, 60.0f, false, true, 0.0f, 9.0f), governor).pacing_changed);
    EXPECT_FALSE(
        pacer.choose(inputs(0, 0.0f, 60.0f, false, true, 0.0f, 4.0f), governor).pacing_changed);

    // The divider stays at 4 and only has_scene flips, so this reset comes from the switch to
    // governed pacing alone.
    governor.boost = 1.25f;
    EXPECT_TRUE(
        pacer.choose(inputs(0, 0.0f, 60.0f, true, true, 0.0f, 4.0f), governor).pacing_changed);
    EXPECT_EQ(governor.boost, 1.0f);
}

TEST(FramePacingTest, StallFrames) {
    const float p = 1.0f / 60.0f;
    struct Case {
        std::optional<float> gpu_ms;
        float dt;
        bool stall;
    };
    // gpu_ms is in milliseconds, dt in seconds. With p at 16.7 ms, 1.2 periods are 20 ms, so 19 ms
    // is not slow. A GPU time of 0 counts as measured, unlike nullopt, and can still give a stall.
    const std::vector<Case> cases = {
        {std::nullopt, 0.1f, false},  // no GPU time: never a stall
        {5.0f, 0.03f, true},          // slow, GPU far below half
        {20.0f, 0.03f, false},        // slow because of the GPU
        {5.0f, 0.019f, false},        // not slower than 1.2 periods
        {0.0f, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        EXPECT_EQ(is_stall_frame(c.gpu_ms, c.dt, p), c.stall);
    }
}

TEST(FramePacingTest, SleepToTheEndOfThePeriod) {
    struct Case {
        float period;
        std::chrono::nanoseconds elapsed;
        bool paused;
        std::chrono::nanoseconds sleep;
    };
    // The rest is period minus elapsed: 20 ms less 5 ms leaves 15 ms. The 16 ms wait while paused
    // does not lengthen a rest that is already longer, as in the last case.
    const std::vector<Case> cases = {
        // A capped target at the process cap still sleeps the rest: a present that does
        // not block must not leave the thread spinning at the cap.
        {1.0f / 50.0f, 5ms, false, 15ms},
        {1.0f / 60.0f, 0ms, false, std::chrono::nanoseconds(16'666'667)},
        {1.0f / 240.0f, 10ms, false, 0ms},  // late: straight on
        {1.0f / 240.0f, 10ms, true, 16ms},  // late while paused: no spinning either
        {1.0f / 30.0f, 3ms, true, std::chrono::nanoseconds(30'333'333)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        const auto got = pacing_sleep(c.period, c.elapsed, c.paused);
        // A float period cannot hold 1/60 exactly, hence the slack of one microsecond.
        EXPECT_NEAR(static_cast<double>(got.count()), static_cast<double>(c.sleep.count()), 1e3);
    }
}

}  // namespace
}  // namespace core::engine
