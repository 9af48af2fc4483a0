/*
 * Checks the pure functions that turn settings into frame timing: the cap on the frame rate and
 * its text form, the rate a scene asks for, and the time between automatic scene changes. Each
 * takes its input as an argument, so no window or clock is needed.
 */
#include "frame_pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace drelvane {
namespace {

TEST(AppFramePacingTest, CapFollowsFrameRateUnlessTheBatterySaverIsOn) {
    struct Case {
        FrameRate rate;
        bool battery_saver;
        std::optional<float> cap;
        const char* text;
    };
    // The battery saver overrides the chosen rate: Unlimited drops from 240 to 30, and Auto, which
    // otherwise has no cap at all, gets 30 too.
    const Case cases[] = {
        {FrameRate::Auto, false, std::nullopt, "None"},
        {FrameRate::Thirty, false, 30.0f, "Some(30.0)"},
        {FrameRate::Sixty, false, 60.0f, "Some(60.0)"},
        {FrameRate::Unlimited, false, 240.0f, "Some(240.0)"},
        {FrameRate::Unlimited, true, 30.0f, "Some(30.0)"},
        {FrameRate::Auto, true, 30.0f, "Some(30.0)"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.frame_rate = c.rate;
        s.battery_saver = c.battery_saver;
        EXPECT_EQ(frame_rate_cap(s), c.cap);
        EXPECT_EQ(cap_debug_text(frame_rate_cap(s)), c.text);
    }
}

TEST(AppFramePacingTest, HalfRateScenesAndCyclePeriods) {
    EXPECT_EQ(scene_frame_rate_hint(SceneKind::Lava), 30.0f);
    EXPECT_EQ(scene_frame_rate_hint(SceneKind::Clouds), 30.0f);
    EXPECT_EQ(scene_frame_rate_hint(SceneKind::LavaLamp), 60.0f);
    // Having no scene counts as full rate, like LavaLamp.
    EXPECT_EQ(scene_frame_rate_hint(std::nullopt), 60.0f);

    using std::chrono::seconds;
    // Off gives no period rather than a zero one, which would read as a change that is always due.
    EXPECT_EQ(auto_cycle_period(AutoCycle::Off), std::nullopt);
    EXPECT_EQ(auto_cycle_period(AutoCycle::FifteenMinutes), seconds(900));
    EXPECT_EQ(auto_cycle_period(AutoCycle::OneHour), seconds(3600));
    EXPECT_EQ(auto_cycle_period(AutoCycle::SixHours), seconds(21600));
    EXPECT_EQ(auto_cycle_period(AutoCycle::OneDay), seconds(86400));
}

}  // namespace
}  // namespace drelvane
