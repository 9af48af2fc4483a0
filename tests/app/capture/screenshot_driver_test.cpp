#include "capture/screenshot_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "platform/path_text.h"
#include "support/fake_shot_host.h"
#include "support/fake_video_host.h"
#include "support/scratch_dir.h"
#include "util/progress_signs.h"

namespace drelvane::capture {
namespace {

using namespace std::chrono_literals;
namespace msg = core::engine::msg;
using korvel_test::FakeShotHost;
using Strings = std::vector<std::string>;
using Clock = ScreenshotDriver::Clock;

const Clock::time_point kStart{};

ShotSet scenes_set(std::uint32_t width, std::uint32_t height, std::vector<std::uint64_t> positions,
                   std::optional<std::string> prefix = std::nullopt) {
    ShotSet set{"out", std::nullopt, std::move(prefix), {}, width, height};
    for (const std::uint64_t position : positions) {
        set.shots.push_back({ShotKind::Scene, position});
    }
    return set;
}

// Presents a frame every `step` until the driver is done (at most `frames`), answering every
// render with CaptureSaved at once unless `answer` is false. The time of each frame that led
// to a call goes beside the call.
std::vector<Clock::duration> drive(ScreenshotDriver& driver, FakeShotHost& host,
                                   Clock::duration step, int frames = 2000, bool answer = true) {
    std::vector<Clock::duration> times;
    for (int i = 0; i < frames && !driver.done(); ++i) {
        const Clock::time_point now = kStart + i * step;
        const std::size_t before = host.rendered.size();
        const std::size_t calls = host.calls.size();
        driver.on_message(msg::FramePresented{}, host, now);
        for (std::size_t c = calls; c < host.calls.size(); ++c) {
            times.push_back(now - kStart);
        }
        if (answer && host.rendered.size() > before) {
            driver.on_message(msg::CaptureSaved{host.rendered.back()}, host, now);
        }
    }
    return times;
}

TEST(ScreenshotDriver, StepsThroughTheSetsShotByShot) {
    const struct {
        const char* name;
        std::vector<ShotSet> sets;
        bool without_alpha;
        std::pair<float, float> window;
        std::set<std::string> unshowable;
        Strings calls;
        std::size_t failed;
    } cases[] = {
        {"two scenes at the window's size",
         {scenes_set(320, 180, {28, 0})},
         false,
         {320, 180},
         {},
         {"show fire as 5", "prepare fire 5 320x180", "render 5 320x180 out/01_fire.png",
          "show plasmaring as 6", "prepare plasmaring 6 320x180",
          "render 6 320x180 out/02_plasmaring.png"},
         0},
        {"each set sizes the window first; a fixed name and a prefix",
         {{"pack", "feature-graphic", std::nullopt, {{ShotKind::Grid, 0}}, 1024, 500},
          scenes_set(108, 192, {1}, "phone")},
         true,
         {320, 180},
         {},
         {"resize 1024x500", "show grid as 5", "prepare grid 5 1024x500",
          "render 5 1024x500 rgb pack/feature-graphic.png", "resize 108x192", "show clouds as 6",
          "prepare clouds 6 108x192", "render 6 108x192 rgb out/phone_01_clouds.png"},
         0},
        {"a shot that cannot be shown is skipped",
         {{"ui",
           std::nullopt,
           std::nullopt,
           {{ShotKind::Grid, 0}, {ShotKind::Scene, 2}},
           320,
           180}},
         false,
         {320, 180},
         {"grid"},
         {"cannot show grid", "show fireflies as 5", "prepare fireflies 5 320x180",
          "render 5 320x180 ui/02_fireflies.png"},
         1},
        {"no sets", {}, false, {320, 180}, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShotHost host;
        host.window = c.window;
        host.unshowable = c.unshowable;
        ScreenshotDriver driver(c.sets, 0.5f, c.without_alpha);
        drive(driver, host, 100ms);
        EXPECT_TRUE(driver.done());
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(driver.failed_shots(), c.failed);
    }
}

TEST(ScreenshotDriver, WaitsForTheWindowAndForTheWarmUpAndSettle) {
    FakeShotHost host;
    host.window = {0, 0};  // no viewport yet
    ScreenshotDriver driver({scenes_set(320, 180, {0})}, 2.5f, false);
    for (int i = 0; i < 5; ++i) {
        driver.on_message(msg::FramePresented{}, host, kStart + i * 10ms);
    }
    EXPECT_TRUE(host.calls.empty());

    // A window that does not take the size is asked again on every frame.
    host.window = {640, 360};
    host.window_follows = false;
    for (int i = 0; i < 3; ++i) {
        driver.on_message(msg::FramePresented{}, host, kStart + i * 10ms);
    }
    EXPECT_EQ(host.calls, Strings(3, "resize 320x180"));
    host.calls.clear();

    host.window = {320.4f, 179.6f};  // within half a pixel
    const auto times = drive(driver, host, 10ms);
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0], "show plasmaring as 5");
    // The render no sooner than warm-up and settle after the scene was shown, each a frame
    // of its own.
    EXPECT_GE(times[2] - times[0], 2770ms);
    EXPECT_LT(times[2] - times[0], 2800ms);
    EXPECT_GE(times[2] - times[1], 270ms);
}

TEST(ScreenshotDriver, PickerShotsWaitForTheStartUpLogoToGo) {
    FakeShotHost host;
    host.picker_started = false;
    ScreenshotDriver driver(
        {{"ui", std::nullopt, std::nullopt, {{ShotKind::Scene, 0}, {ShotKind::Grid, 0}}, 320, 180}},
        0.0f, false);
    drive(driver, host, 100ms, 20);
    // The scene shot does not wait; the grid does, until the page is ready.
    EXPECT_EQ(host.calls.size(), 3u);
    host.picker_started = true;
    drive(driver, host, 100ms);
    EXPECT_EQ(host.calls.at(3), "show grid as 6");
    EXPECT_TRUE(driver.done());
}

TEST(ScreenshotDriver, AnImageThatNeverComesIsGivenUpAndTheRunGoesOn) {
    FakeShotHost host;
    ScreenshotDriver driver({scenes_set(320, 180, {0, 1})}, 0.0f, false);
    // Nothing answers: each shot waits its full time-out, then the next one starts.
    const auto times = drive(driver, host, 1s, 200, false);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(driver.failed_shots(), 2u);
    ASSERT_EQ(host.calls.size(), 6u);
    EXPECT_EQ(host.calls[3], "show clouds as 6");
    EXPECT_GE(times[3] - times[2], ScreenshotDriver::kShotTimeout);
    EXPECT_LE(times[3] - times[2], ScreenshotDriver::kShotTimeout + 1s);

    // An answer for another path is not the image; an answer for an image that is not there
    // is a failure, not a wait.
    FakeShotHost unwritten;
    unwritten.unwritten = {"01_plasmaring.png"};
    ScreenshotDriver second({scenes_set(320, 180, {0, 1})}, 0.0f, false);
    for (int i = 0; i < 10; ++i) {
        second.on_message(msg::FramePresented{}, unwritten, kStart + i * 1s);
        if (!unwritten.rendered.empty()) {
            second.on_message(msg::CaptureSaved{"elsewhere.png"}, unwritten, kStart + i * 1s);
        }
    }
    EXPECT_EQ(unwritten.rendered.size(), 1u);
    second.on_message(msg::CaptureSaved{unwritten.rendered[0]}, unwritten, kStart + 10s);
    drive(second, unwritten, 1s);
    EXPECT_TRUE(second.done());
    EXPECT_EQ(second.failed_shots(), 1u);
    EXPECT_EQ(unwritten.rendered.size(), 2u);
}

// The time-out is wall-clock time: a renderer that stopped presenting frames still lets the
// update thread's Ticks through, and they end the wait.
TEST(ScreenshotDriver, AnImageIsGivenUpAfterItsTimeOutEvenWithoutFrames) {
    FakeShotHost host;
    ScreenshotDriver driver({scenes_set(320, 180, {0, 1})}, 0.0f, false);
    Clock::time_point now = kStart;
    for (int i = 0; i < 10 && host.rendered.empty(); ++i) {
        now = kStart + i * 1s;
        driver.on_message(msg::FramePresented{}, host, now);
    }
    ASSERT_EQ(host.rendered.size(), 1u);
    const Clock::time_point rendered_at = now;
    driver.on_message(msg::Tick{}, host, rendered_at + ScreenshotDriver::kShotTimeout - 1ms);
    EXPECT_FALSE(driver.failed());
    driver.on_message(msg::Tick{}, host, rendered_at + ScreenshotDriver::kShotTimeout);
    EXPECT_EQ(driver.failed_shots(), 1u);
    // A late answer for the given-up image changes nothing, and what it wrote goes.
    driver.on_message(msg::CaptureSaved{host.rendered[0]}, host, rendered_at + 31s);
    EXPECT_EQ(driver.failed_shots(), 1u);
    EXPECT_EQ(host.discarded, std::vector<std::filesystem::path>{host.rendered[0]});
}

// A renderer that still moves (a large shot on a busy machine) keeps its image's time-out
// from running out, though not for ever.
TEST(ScreenshotDriver, SignsOfProgressStartTheTimeOutAnewUpToTheLongestShot) {
    FakeShotHost host;
    ScreenshotDriver driver({scenes_set(320, 180, {0, 1})}, 0.0f, false);
    Clock::time_point now = kStart;
    for (int i = 0; i < 10 && host.rendered.empty(); ++i) {
        now = kStart + i * 1s;
        driver.on_message(msg::FramePresented{}, host, now);
    }
    ASSERT_EQ(host.rendered.size(), 1u);
    const Clock::time_point rendered_at = now;
    // A sign every 20 s: never 30 s without one.
    for (auto at = rendered_at + 20s; at < rendered_at + ScreenshotDriver::kLongestShot;
         at += 20s) {
        core::util::note_progress();
        driver.on_message(msg::Tick{}, host, at);
        ASSERT_FALSE(driver.failed()) << (at - rendered_at).count();
    }
    driver.on_message(msg::Tick{}, host, rendered_at + ScreenshotDriver::kLongestShot);
    EXPECT_EQ(driver.failed_shots(), 1u);

    // Once the signs stop, the next shot's time-out runs out 30 s after its last.
    now = rendered_at + ScreenshotDriver::kLongestShot;
    for (int i = 0; i < 10 && host.rendered.size() < 2; ++i) {
        now += 1s;
        driver.on_message(msg::FramePresented{}, host, now);
    }
    ASSERT_EQ(host.rendered.size(), 2u);
    core::util::note_progress();
    driver.on_message(msg::Tick{}, host, now + 10s);
    driver.on_message(msg::Tick{}, host, now + 10s + ScreenshotDriver::kShotTimeout - 1ms);
    EXPECT_EQ(driver.failed_shots(), 1u);
    driver.on_message(msg::Tick{}, host, now + 10s + ScreenshotDriver::kShotTimeout);
    EXPECT_EQ(driver.failed_shots(), 2u);
}

TEST(ScreenshotDriver, SetsAboveTheDeviceLimitAreRefusedBeforeAnythingIsAsked) {
    FakeShotHost host;
    host.max_image = 0;  // no device yet: nothing happens
    ScreenshotDriver driver(
        {scenes_set(16385, 100, {0, 1}), scenes_set(100, 16385, {2}), scenes_set(16384, 90, {3})},
        0.0f, false);
    driver.on_message(msg::FramePresented{}, host, kStart);
    EXPECT_TRUE(host.calls.empty());

    host.max_image = 16384;
    drive(driver, host, 100ms);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(driver.failed_shots(), 3u);
    EXPECT_EQ(host.calls,
              (Strings{"resize 16384x90", "show caustics as 5", "prepare caustics 5 16384x90",
                       "render 5 16384x90 out/01_caustics.png"}));
}

TEST(CaptureStateTest, ScreenshotsEndFinishedAndVideoModesGoOnToRecord) {
    const struct {
        CaptureMode mode;
        bool shot_written;
        bool finished, failed, recording;
    } cases[] = {
        {CaptureMode::Screenshots, true, true, false, false},
        {CaptureMode::Screenshots, false, true, true, false},
        {CaptureMode::Both, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        CaptureOptions options;
        options.mode = c.mode;
        options.only = {SceneKind::Aurora};
        options.screenshot_size = {320, 180};
        options.screenshot_warmup = 0.0f;
        CaptureState state(options, EncoderProbe{});
        FakeShotHost shots;
        if (!c.shot_written) {
            shots.unwritten = {"01_aurora.png"};
        }
        korvel_test::FakeVideoHost video;
        for (int i = 0; i < 20 && !state.finished() && !state.recording(); ++i) {
            const auto now = kStart + i * 100ms;
            state.on_message(msg::FramePresented{}, shots, video, now);
            if (!shots.rendered.empty()) {
                state.on_message(msg::CaptureSaved{shots.rendered.back()}, shots, video, now);
            }
        }
        EXPECT_EQ(state.finished(), c.finished);
        EXPECT_EQ(state.failed(), c.failed);
        EXPECT_EQ(state.recording(), c.recording);
        // The recording gives the window its own size back and switches frame capture on at
        // once.
        EXPECT_EQ(video.calls, c.recording ? Strings{"capture on"} : Strings{});
        EXPECT_EQ(shots.calls.back() == "restore window", c.recording);
    }
}

// A Shutdown the capture did not send (a signal, a stopped thread, the window closed) ends the
// run unfinished: the shots written stay, nothing more is asked for.
TEST(CaptureStateTest, AShutdownBeforeTheEndLeavesTheRunUnfinishedAndFailed) {
    CaptureOptions options;
    options.mode = CaptureMode::Screenshots;
    options.only = {SceneKind::Aurora, SceneKind::Clouds};
    options.screenshot_size = {320, 180};
    options.screenshot_warmup = 0.0f;
    CaptureState state(options, EncoderProbe{});
    FakeShotHost shots;
    korvel_test::FakeVideoHost video;
    for (int i = 0; i < 20 && shots.rendered.empty(); ++i) {
        state.on_message(msg::FramePresented{}, shots, video, kStart + i * 100ms);
    }
    ASSERT_EQ(shots.rendered.size(), 1u);
    state.on_message(msg::CaptureSaved{shots.rendered.back()}, shots, video, kStart + 3s);
    state.on_message(msg::Shutdown{}, shots, video, kStart + 3s);
    const std::size_t calls = shots.calls.size();
    for (int i = 0; i < 20; ++i) {
        state.on_message(msg::FramePresented{}, shots, video, kStart + 4s + i * 100ms);
    }
    EXPECT_EQ(shots.calls.size(), calls);
    EXPECT_FALSE(state.finished());
    EXPECT_TRUE(state.failed());
}

class CaptureStateFiles : public korvel_test::ScratchDirTest {
  protected:
    CaptureStateFiles() : ScratchDirTest("drelvane_capture_state_") {}
};

// The render thread may still be writing the image of a shot that was cut short; once the
// engine's threads are gone, so is that image. A run ends with a Shutdown (a signal, the window
// closed) or without one: a lost display or a handler that threw end the event loop at once.
TEST_F(CaptureStateFiles, AnImageRenderedForAShotCutShortGoesWithTheState) {
    for (const bool shutdown : {true, false}) {
        SCOPED_TRACE(shutdown ? "shut down" : "event loop ended");
        CaptureOptions options;
        options.mode = CaptureMode::Screenshots;
        options.only = {SceneKind::Aurora};
        options.screenshot_size = {320, 180};
        options.screenshot_warmup = 0.0f;
        options.output_dir = core::platform::path_to_utf8(dir_);
        std::optional<CaptureState> state(std::in_place, options, EncoderProbe{});
        FakeShotHost shots;
        korvel_test::FakeVideoHost video;
        for (int i = 0; i < 20 && shots.rendered.empty(); ++i) {
            state->on_message(msg::FramePresented{}, shots, video, kStart + i * 100ms);
        }
        ASSERT_EQ(shots.rendered.size(), 1u);
        const std::filesystem::path rendered = shots.rendered[0];
        std::filesystem::create_directories(rendered.parent_path());
        std::ofstream(rendered) << "image";
        if (shutdown) {
            state->on_message(msg::Shutdown{}, shots, video, kStart + 3s);
        }
        EXPECT_TRUE(std::filesystem::exists(rendered));
        state.reset();
        EXPECT_FALSE(std::filesystem::exists(rendered));
    }
}

TEST(CaptureStateTest, VideoModeStartsRecording) {
    CaptureOptions options;
    options.mode = CaptureMode::Video;
    CaptureState state(options, EncoderProbe{});
    EXPECT_TRUE(state.recording());
}

}  // namespace
}  // namespace drelvane::capture
