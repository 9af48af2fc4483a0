/*
 * Exercises a clock that adds up scaled time steps in one shared double and also offers a float
 * reading that wraps at 3600 seconds. Each test records the total, feeds in known steps and
 * compares the new total with the recorded one plus the expected gain. The time scale is shared
 * state too, so the fixture puts it back to 1 after each test; otherwise a scale of 0.5 or 0 would
 * distort the next one.
 */
#include "engine/animation_clock.h"

#include "engine/engine_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace core::engine {
namespace {

// The clock is process-wide and only moves forward, so the tests compare against its value at
// their start.
class AnimationClockTest : public testing::Test {
  protected:
    void TearDown() override { set_time_scale(1.0f); }
};

TEST_F(AnimationClockTest, AdvancesByScaledStepAndWrapsEveryHour) {
    const double start = animation_clock_seconds();
    // 37 steps of 100 s exceed an hour, so the total and the wrapped reading must part: from 0
    // they would be 3700 and 100.
    for (int i = 0; i < 37; ++i) {
        advance_animation_clock(100.0f);
    }
    EXPECT_DOUBLE_EQ(animation_clock_seconds(), start + 3700.0);
    EXPECT_NEAR(animation_time(), static_cast<float>(std::fmod(start + 3700.0, 3600.0)), 1e-3f);

    set_time_scale(0.5f);
    const double before = animation_clock_seconds();
    advance_animation_clock(2.0f);
    EXPECT_DOUBLE_EQ(animation_clock_seconds(), before + 1.0);
}

TEST_F(AnimationClockTest, UnwrappedAdvanceOfThirtySevenHundredReadsOneHundred) {
    const double start = animation_clock_seconds();
    // Bring the clock to the next whole hour first.
    advance_animation_clock(static_cast<float>(3600.0 - std::fmod(start, 3600.0)));
    for (int i = 0; i < 3700; ++i) {
        advance_animation_clock(1.0f);
    }
    EXPECT_NEAR(animation_time(), 100.0f, 1e-2f);
}

TEST_F(AnimationClockTest, IgnoresStepsThatAreNotPositiveFinite) {
    const double start = animation_clock_seconds();
    advance_animation_clock(0.0f);
    advance_animation_clock(-1.0f);
    advance_animation_clock(std::numeric_limits<float>::quiet_NaN());
    advance_animation_clock(std::numeric_limits<float>::infinity());
    // The step itself is valid here, but scaled by zero it adds nothing.
    set_time_scale(0.0f);
    advance_animation_clock(1.0f);
    EXPECT_EQ(animation_clock_seconds(), start);
}

TEST_F(AnimationClockTest, ConcurrentAdvancesAreNeverLost) {
    const double start = animation_clock_seconds();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads times 10000 steps of 0.25 s make 10000 s. An addition overwritten by
        // another thread would leave the total short.
        threads.emplace_back([] {
            for (int i = 0; i < 10000; ++i) {
                advance_animation_clock(0.25f);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_DOUBLE_EQ(animation_clock_seconds(), start + 10000.0);
}

}  // namespace
}  // namespace core::engine
