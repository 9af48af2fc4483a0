/*
 * Drives the load governor with made-up frame times and checks what follows from its decisions:
 * the log line, the process-wide resolution factor and the RefreshViewport message to main. The
 * governor keeps its own boost, and the factor has to follow it. Main is told only when the factor
 * changes, so a new frame rate alone sends nothing.
 */
#include "engine/render_controllers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine_settings.h"
#include "support/engine_log_capture.h"
#include "support/render_test_hub.h"

namespace core::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The process-wide factor is shared with every other test: put it back.
class RenderControllersTest : public ::testing::Test {
  protected:
    void TearDown() override { set_auto_divider(1.0f); }

    korvel_test::RenderTestHub hubs;
    korvel_test::LogCapture log;
};

// One second of frames at `fps`, a third of them twice the period long.
void feed_bad_window(LoadGovernor& governor, float fps, bool boost_allowed, const MessageHub& hub) {
    const float period = 1.0f / fps;
    float total = 0.0f;
    // The frames run 2, 1, 1 periods long, so three frames take four periods: at 60 fps about 45
    // frames fill the second.
    for (int i = 0; total < 1.0f; ++i) {
        const float dt = i % 3 == 0 ? 2.0f * period : period;
        total += dt;
        feed_load_governor(governor, dt, boost_allowed, 8.5f, hub);
    }
}

TEST_F(RenderControllersTest, GovernorStepsDownThenBoostsTheResolution) {
    LoadGovernor governor = LoadGovernor::with_fps(60.0f);
    feed_bad_window(governor, 60.0f, true, *hubs.hub);
    feed_bad_window(governor, 60.0f, true, *hubs.hub);
    EXPECT_EQ(governor.target_fps, 30.0f);
    EXPECT_TRUE(log.contains("Load governor: GPU 8.5 ms, 60 -> 30 fps, resolution boost 1 -> 1"));
    // A frame-rate change alone leaves the viewport as it is.
    EXPECT_THAT(hubs.drain(hubs.main), IsEmpty());
    EXPECT_EQ(auto_divider(), 1.0f);

    // The target is now 30 fps, so the frames are fed at that rate. It stays at 30 this time and
    // the boost rises from 1 to 1.25 instead.
    feed_bad_window(governor, 30.0f, true, *hubs.hub);
    feed_bad_window(governor, 30.0f, true, *hubs.hub);
    EXPECT_EQ(governor.boost, 1.25f);
    EXPECT_TRUE(
        log.contains("Load governor: GPU 8.5 ms, 30 -> 30 fps, resolution boost 1 -> 1.25"));
    EXPECT_EQ(auto_divider(), 1.25f);
    EXPECT_THAT(hubs.drain(hubs.main), ElementsAre("RefreshViewport"));
    EXPECT_THAT(hubs.drain(hubs.update), IsEmpty());
}

TEST_F(RenderControllersTest, AutoResolutionForcesTheBoostBackAndTheFactorFollows) {
    LoadGovernor governor = LoadGovernor::with_fps(30.0f);
    governor.boost = 1.5f;
    // The factor is stored apart from the governor's boost, so both are set to start in agreement.
    set_auto_divider(1.5f);
    // One frame is enough when boosting is not allowed. The missing GPU time is logged as 0.0 ms.
    feed_load_governor(governor, 1.0f / 30.0f, false, std::nullopt, *hubs.hub);
    EXPECT_EQ(governor.boost, 1.0f);
    EXPECT_EQ(auto_divider(), 1.0f);
    EXPECT_TRUE(log.contains("Load governor: GPU 0.0 ms, 30 -> 30 fps, resolution boost 1.5 -> 1"));
    EXPECT_THAT(hubs.drain(hubs.main), ElementsAre("RefreshViewport"));
}

TEST_F(RenderControllersTest, PacingChangeDropsARaisedFactorOnly) {
    // The factor is already 1 here, so nothing changes and main gets no message.
    drop_auto_divider_factor(*hubs.hub);
    EXPECT_THAT(hubs.drain(hubs.main), IsEmpty());

    set_auto_divider(1.25f);
    drop_auto_divider_factor(*hubs.hub);
    EXPECT_EQ(auto_divider(), 1.0f);
    EXPECT_THAT(hubs.drain(hubs.main), ElementsAre("RefreshViewport"));
}

}  // namespace
}  // namespace core::engine
