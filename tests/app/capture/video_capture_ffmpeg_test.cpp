// The recorder against stand-ins for ffmpeg that stall, never end or fail: every wait on
// them is bounded, none is left running, and the previous video survives.

#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/video_capture.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "support/fake_frame_sink.h"
#include "support/fake_video_host.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace drelvane::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace msg = core::engine::msg;
using Clock = std::chrono::steady_clock;

class VideoCaptureFfmpegTest : public korvel_test::ScratchDirTest {
  protected:
    VideoCaptureFfmpegTest() : ScratchDirTest("drelvane_video_ffmpeg_") {}

    // A stand-in ffmpeg: it notes its process id and output, writes a part of a video there
    // as ffmpeg would, then does `behaviour`.
    fs::path stand_in(const std::string& behaviour) {
        const fs::path script = dir_ / "ffmpeg";
        std::ofstream(script, std::ios::binary | std::ios::trunc)
            << "#!/bin/sh\n"
            << "for last; do :; done\n"
            << "echo $$ > '" << (dir_ / "pid").string() << "'\n"
            << "echo \"$last\" > '" << (dir_ / "output").string() << "'\n"
            << "printf 'part of a video' > \"$last\"\n"
            << behaviour << "\n";
        ::chmod(script.c_str(), 0755);
        return script;
    }
};

TEST_F(VideoCaptureFfmpegTest, AStalledOrFailingFfmpegIsEndedInTimeAndThePreviousVideoStays) {
    const FfmpegWaits quick{300ms, 300ms, 10s};
    const struct {
        const char* name;
        std::string behaviour;
        FfmpegWaits waits;
        bool failed;
        const char* logged;
    } cases[] = {
        {"closes its input and sleeps", "exec 0<&-; exec sleep 60", quick, true,
         "ffmpeg did not exit within 0.3 s of the end of its input; ending it."},
        {"stopped", "kill -STOP $$", quick, true, "ffmpeg took no input for 0.3 s; ending it."},
        {"reads to the end and never exits", "cat > /dev/null; exec sleep 60", quick, true,
         "ffmpeg did not exit within 0.3 s of the end of its input; ending it."},
        // The encoder would wait for a minute; the main thread's bound comes first.
        {"outwaits the main thread", "cat > /dev/null; exec sleep 60",
         FfmpegWaits{300ms, 60s, 300ms}, true,
         "Video failed: ffmpeg did not finish within 0.3 s; it was ended."},
        {"exits with 3", "cat > /dev/null; exit 3", quick, true,
         "ffmpeg exited with 3 after 20 frames"},
        {"succeeds", "cat > /dev/null; printf 'new video' > \"$last\"", quick, false,
         "Video finished after 20 frames."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        std::ofstream(dir_ / "out" / "drelvanes.mp4", std::ios::binary) << "previous video";
        CaptureOptions options;
        options.output_dir = core::platform::path_to_utf8(dir_ / "out");
        options.ffmpeg = core::platform::path_to_utf8(stand_in(c.behaviour));
        options.video_size = {160, 90};  // a frame of 57,600 bytes: a pipe holds one
        options.fps = 10;
        options.hold = 1.0f;
        options.only = {SceneKind::Fire, SceneKind::Aurora};

        korvel_test::TargetLogCapture log("drelvane::capture");
        korvel_test::FakeVideoHost host;
        const auto begun = Clock::now();
        {
            VideoCapture video(options, EncoderProbe{}, nullptr, c.waits);
            const std::vector<std::uint8_t> pixels(160 * 90 * 4, 80);
            const auto start = CaptureClock::now();
            video.on_message(msg::FramePresented{}, host, start);
            for (int i = 1; !video.finished() && Clock::now() - begun < 30s; ++i) {
                video.on_message(
                    msg::CaptureFrame{korvel_test::captured_frame(pixels), 160, 90, true, false},
                    host, start + i * 100ms);
                std::this_thread::sleep_for(1ms);
            }
            ASSERT_TRUE(video.finished());
            EXPECT_EQ(video.failed(), c.failed);
        }
        EXPECT_LT(Clock::now() - begun, 10s);
        EXPECT_TRUE(log.contains(c.logged)) << testing::PrintToString(log.lines());

        // Nothing of ffmpeg is left running.
        const auto pid = static_cast<std::uint32_t>(std::stoul(read(dir_ / "pid")));
        EXPECT_FALSE(core::platform::process_alive(pid));
        // It wrote beside the video, under a name of its own that picks the muxer.
        const fs::path output = read(dir_ / "output").substr(0, read(dir_ / "output").find('\n'));
        EXPECT_EQ(output.parent_path(), dir_ / "out");
        EXPECT_EQ(output.extension(), ".mp4");
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(read(dir_ / "out" / "drelvanes.mp4"), c.failed ? "previous video" : "new video");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"drelvanes.mp4"});
    }
}

// A temporary left by a recording whose process ended (it was killed) goes with the next
// recording; one of a process still running stays.
TEST_F(VideoCaptureFfmpegTest, PartialVideosOfEndedProcessesAreRemoved) {
    fs::create_directories(dir_ / "out");
    // Process ids above the kernel's limit (4194304) belong to no process.
    const fs::path stale = dir_ / "out" / "drelvanes.partial-4194999.mp4";
    // The first process runs as long as the system does.
    const fs::path running = dir_ / "out" / "drelvanes.partial-1.mp4";
    const fs::path other = dir_ / "out" / "drelvanes.partial-notes.mp4";
    for (const fs::path& file : {stale, running, other}) {
        std::ofstream(file) << "left";
    }
    CaptureOptions options;
    options.output_dir = core::platform::path_to_utf8(dir_ / "out");
    options.ffmpeg = core::platform::path_to_utf8(stand_in("cat > /dev/null"));
    options.video_size = {16, 16};
    options.fps = 10;
    options.hold = 0.1f;
    options.only = {SceneKind::Fire};
    korvel_test::FakeVideoHost host;
    VideoCapture video(options, EncoderProbe{}, nullptr, FfmpegWaits{300ms, 5s, 10s});
    const auto start = CaptureClock::now();
    video.on_message(msg::FramePresented{}, host, start);
    for (int i = 1; i <= 3000 && !video.finished(); ++i) {
        video.on_message(msg::CaptureFrame{korvel_test::captured_frame(
                                               std::vector<std::uint8_t>(16 * 16 * 4, 1)),
                                           16, 16, true, false},
                         host, start + i * 100ms);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(video.finished());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace drelvane::capture

#endif
