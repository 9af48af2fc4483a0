#include "capture/video_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "platform/path_text.h"
#include "support/fake_frame_sink.h"
#include "support/fake_video_host.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace drelvane::capture {
namespace {

using namespace std::chrono_literals;
namespace msg = core::engine::msg;
using korvel_test::FakeVideoHost;
using korvel_test::SinkRecord;
using Strings = std::vector<std::string>;

TEST(VideoFrames, FramesPerScene) {
    const struct {
        std::uint32_t fps;
        float hold;
        std::uint64_t frames;
    } cases[] = {
        {60, 5.0f, 300},
        {10, 1.0f, 10},
        {0, 5.0f, 5},  // a rate of 0 counts as 1
        {30, 0.5f, 15},
        {24, 0.0625f, 2},  // 1.5 rounds away from zero
        {60, 0.0f, 1},     // never less than one frame
        {60, std::numeric_limits<float>::quiet_NaN(), 1},
        {60, 1e30f, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.hold << " s");
        EXPECT_EQ(frames_per_scene(c.fps, c.hold), c.frames);
    }
}

TEST(VideoFrames, FramesOwed) {
    const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const struct {
        double elapsed;
        std::uint32_t fps;
        std::uint64_t emitted;
        std::uint64_t per_scene;
        std::uint64_t owed;
    } cases[] = {
        {0.0, 60, 0, 300, 1},      // the first frame of a recording
        {0.05, 60, 1, 300, 3},     // due 3 by now: frames 1 to 3
        {0.15, 60, 4, 300, 6},     // more than a hold holds; the caller takes 4
        {0.01, 60, 1, 300, 0},     // too early for the next one
        {0.2, 60, 20, 300, 0},     // ahead of the clock
        {100.0, 60, 299, 300, 1},  // only what the scene has left
        {100.0, 60, 300, 300, 0},  //
        {2.0, 0, 0, 5, 3},         // a rate of 0 counts as 1
        {1e300, 60, 5, kMax, kMax - 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.elapsed << " s, emitted " << c.emitted);
        EXPECT_EQ(frames_owed(c.elapsed, c.fps, c.emitted, c.per_scene), c.owed);
    }
}

TEST(VideoFrames, ARendererAtAThirdOfTheRateHoldsMostFramesThreeTimes) {
    const std::uint64_t per_scene = frames_per_scene(60, 5.0f);
    std::map<std::uint64_t, int> holds;
    std::uint64_t emitted = 0;
    for (int frame = 0; emitted < per_scene; ++frame) {
        const std::uint64_t owed = frames_owed(frame / 20.0, 60, emitted, per_scene);
        const std::uint64_t hold = std::min<std::uint64_t>(owed, 4);
        emitted += hold;
        ++holds[hold];
    }
    EXPECT_EQ(emitted, 300u);
    EXPECT_GE(holds[3], 95);
    EXPECT_EQ(holds[3] + holds[1] + holds[2], holds[0] + holds[1] + holds[2] + holds[3]);
}

class VideoCaptureTest : public korvel_test::ScratchDirTest {
  protected:
    VideoCaptureTest() : ScratchDirTest("drelvane_video_capture_") {
        options_.video_size = {16, 16};
        options_.fps = 10;
        options_.hold = 1.0f;
        options_.only = {SceneKind::Fire, SceneKind::Aurora};
    }

    void SetUp() override {
        ScratchDirTest::SetUp();
        options_.output_dir = core::platform::path_to_utf8(dir_ / "out");
    }

    // A recorder whose ffmpeg is a fake: null when `exit_code` is empty (cannot start), else
    // it writes "new video" into its output as ffmpeg would.
    VideoCapture recorder(std::optional<int> exit_code = 0) {
        return VideoCapture(
            options_, EncoderProbe{},
            [this, exit_code](const CaptureOptions&, const FfmpegInput& input,
                              const std::filesystem::path& path,
                              const EncoderChoice& encoder) -> std::unique_ptr<FrameSink> {
                ++opened_;
                inputs_.push_back(input);
                path_ = path;
                encoder_ = encoder;
                if (!exit_code) {
                    return nullptr;
                }
                std::ofstream(path, std::ios::binary) << "new video";
                return std::make_unique<korvel_test::FakeFrameSink>(record_, *exit_code);
            });
    }

    static msg::CaptureFrame frame(std::uint32_t width, std::uint32_t height) {
        return {korvel_test::captured_frame(std::vector<std::uint8_t>(width * height * 4, 9)),
                width, height, true, true};
    }

    // One captured frame every 100 ms of the recorder's clock, the first at `first` x 100 ms,
    // until it finishes; the real pause between them lets the encoder threads keep up.
    void feed(VideoCapture& video, std::uint32_t width, std::uint32_t height, int first = 1) {
        for (int i = first; i <= 3000 && !video.finished(); ++i) {
            video.on_message(frame(width, height), host_, start_ + i * 100ms);
            std::this_thread::sleep_for(1ms);
        }
    }

    // A good video of an earlier run, which only a whole new one may replace.
    void write_previous_video() {
        std::filesystem::create_directories(dir_ / "out");
        std::ofstream(dir_ / "out" / "drelvanes.mp4", std::ios::binary) << "previous video";
    }
    // The names in the output folder.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "out")) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    CaptureOptions options_;
    FakeVideoHost host_;
    std::shared_ptr<SinkRecord> record_ = std::make_shared<SinkRecord>();
    int opened_ = 0;
    std::vector<FfmpegInput> inputs_;
    std::filesystem::path path_;
    EncoderChoice encoder_;
    const CaptureClock::time_point start_ = CaptureClock::time_point() + 1h;
};

TEST_F(VideoCaptureTest, RecordsEachSceneForItsFramesAfterItSettled) {
    write_previous_video();
    korvel_test::TargetLogCapture log("drelvane::capture");
    VideoCapture video = recorder();
    video.on_message(msg::FramePresented{}, host_, start_);
    EXPECT_EQ(host_.calls, (Strings{"capture on", "show Fire as 7"}));
    // Frames of the first 350 ms do not count.
    for (int i = 1; i <= 3; ++i) {
        video.on_message(frame(8, 8), host_, start_ + i * 100ms);
    }
    EXPECT_EQ(video.total_emitted(), 0u);
    EXPECT_EQ(opened_, 0);
    video.on_message(frame(8, 8), host_, start_ + 400ms);
    EXPECT_EQ(video.total_emitted(), 1u);
    EXPECT_EQ(host_.calls.back(), "pulse 7");

    feed(video, 8, 8, 5);
    ASSERT_TRUE(video.finished());
    EXPECT_FALSE(video.failed());
    EXPECT_EQ(video.total_emitted(), 20u);
    EXPECT_EQ(host_.calls, (Strings{"capture on", "show Fire as 7", "pulse 7", "show Aurora as 8",
                                    "pulse 8", "capture off", "shut down"}));
    EXPECT_EQ(opened_, 1);
    ASSERT_EQ(inputs_.size(), 1u);
    EXPECT_EQ(inputs_[0].width, 8u);
    EXPECT_EQ(inputs_[0].pixel_format, "bgra");
    EXPECT_TRUE(inputs_[0].decode_srgb);
    // ffmpeg writes beside the video under a name of its own, with the extension that picks
    // its muxer; the video replaces the earlier one once ffmpeg succeeded.
    EXPECT_EQ(path_.parent_path(), dir_ / "out");
    EXPECT_EQ(path_.extension(), ".mp4");
    EXPECT_NE(path_.filename(), "drelvanes.mp4");
    EXPECT_EQ(read(dir_ / "out" / "drelvanes.mp4"), "new video");
    EXPECT_EQ(outputs(), Strings{"drelvanes.mp4"});
    EXPECT_FALSE(encoder_.vaapi_device);
    {
        std::lock_guard lock(record_->mutex);
        EXPECT_EQ(record_->bytes.size(), 20u * 8 * 8 * 4);
    }
    EXPECT_TRUE(log.in_order({
        "Recording 16x16 @ 10fps, 2 drelvanes, 1.0s each",
        "Video: drelvane 1/2 Fire",
        "Window is 8x8 instead of 16x16; frames will be scaled to match the requested output.",
        "Encoding 8x8 @ 10fps into " + (dir_ / "out" / "drelvanes.mp4").string() +
            " (H.264 High 1, CRF 17, libx264, bt709)",
        "Video: drelvane 2/2 Aurora",
        "Video finished after 20 frames.",
    }));

    // Nothing moves once finished.
    video.on_message(frame(8, 8), host_, start_ + 100s);
    EXPECT_EQ(host_.calls.size(), 7u);
}

TEST_F(VideoCaptureTest, ASizeChangeEndsTheVideoAsAFailure) {
    write_previous_video();
    korvel_test::TargetLogCapture log("drelvane::capture");
    VideoCapture video = recorder();
    video.on_message(msg::FramePresented{}, host_, start_);
    for (int i = 1; i <= 6; ++i) {
        video.on_message(frame(16, 16), host_, start_ + i * 100ms);
    }
    video.on_message(frame(16, 8), host_, start_ + 700ms);
    EXPECT_TRUE(video.finished());
    EXPECT_TRUE(video.failed());
    EXPECT_EQ(host_.calls.back(), "shut down");
    EXPECT_TRUE(log.contains("Capture size changed mid-recording, stopping."));
    EXPECT_FALSE(log.contains("Video finished"));
    EXPECT_FALSE(log.contains("Window is"));
    // ffmpeg ended well, but with only part of the video.
    EXPECT_EQ(read(dir_ / "out" / "drelvanes.mp4"), "previous video");
    EXPECT_EQ(outputs(), Strings{"drelvanes.mp4"});
}

// The engine shut down in the middle of a recording (an interrupt, say).
TEST_F(VideoCaptureTest, ARecordingEndedBeforeItsLastFrameLeavesThePreviousVideo) {
    write_previous_video();
    korvel_test::TargetLogCapture log("drelvane::capture");
    {
        VideoCapture video = recorder();
        video.on_message(msg::FramePresented{}, host_, start_);
        for (int i = 1; i <= 6; ++i) {
            video.on_message(frame(16, 16), host_, start_ + i * 100ms);
        }
        ASSERT_GT(video.total_emitted(), 0u);
        ASSERT_FALSE(video.finished());
    }
    EXPECT_TRUE(record_->aborted);
    EXPECT_EQ(read(dir_ / "out" / "drelvanes.mp4"), "previous video");
    EXPECT_EQ(outputs(), Strings{"drelvanes.mp4"});
    EXPECT_TRUE(log.contains("Video failed: the recording ended before its last frame."));
}

TEST_F(VideoCaptureTest, AnFfmpegThatFailsEndsTheVideoWithoutASecondOne) {
    const struct {
        const char* name;
        std::optional<int> exit_code;
        const char* error;
    } cases[] = {
        {"cannot start", std::nullopt, "Video failed: ffmpeg could not be started."},
        {"exits with 1", 1, "ffmpeg did not exit with 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_previous_video();
        host_.calls.clear();
        opened_ = 0;
        korvel_test::TargetLogCapture log("drelvane::capture");
        VideoCapture video = recorder(c.exit_code);
        video.on_message(msg::FramePresented{}, host_, start_);
        feed(video, 16, 16);
        EXPECT_TRUE(video.finished());
        EXPECT_TRUE(video.failed());
        EXPECT_EQ(opened_, 1);
        EXPECT_EQ(host_.calls.back(), "shut down");
        EXPECT_TRUE(log.contains(c.error));
        EXPECT_FALSE(log.contains("Video finished"));
        EXPECT_EQ(read(dir_ / "out" / "drelvanes.mp4"), "previous video");
        EXPECT_EQ(outputs(), Strings{"drelvanes.mp4"});
    }
}

// A recording cut short by the engine going down must not complete a video of what it has:
// ffmpeg is ended without being finished, and the run counts as failed.
TEST_F(VideoCaptureTest, AShutdownMidRecordingEndsFfmpegWithoutFinishingIt) {
    write_previous_video();
    korvel_test::TargetLogCapture log("drelvane::capture");
    VideoCapture video = recorder();
    video.on_message(msg::FramePresented{}, host_, start_);
    for (int i = 4; i <= 8; ++i) {
        video.on_message(frame(16, 16), host_, start_ + i * 100ms);
    }
    ASSERT_GT(video.total_emitted(), 0u);
    video.on_message(msg::Shutdown{}, host_, start_ + 900ms);
    EXPECT_TRUE(video.finished());
    EXPECT_TRUE(video.failed());
    {
        std::lock_guard lock(record_->mutex);
        EXPECT_TRUE(record_->released);
        EXPECT_FALSE(record_->finished);
    }
    // The engine is going down already: nothing more is asked of it.
    EXPECT_EQ(host_.calls.back(), "pulse 7");
    EXPECT_TRUE(log.contains("Video interrupted after"));
    EXPECT_FALSE(log.contains("Video finished"));
    // What ffmpeg wrote goes; the previous video stays.
    EXPECT_EQ(outputs(), Strings{"drelvanes.mp4"});
    EXPECT_EQ(read(dir_ / "out" / "drelvanes.mp4"), "previous video");
}

}  // namespace
}  // namespace drelvane::capture
