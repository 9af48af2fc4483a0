/*
 * Runs the recorder against the real ffmpeg and reads the result back with ffprobe and ffmpeg.
 * Flat-coloured frames go in through on_message until the recorder reports that it has finished.
 * probe_stream then yields the stream's properties and first_frame_yuv its raw planes, from which
 * the centre pixel is compared with values worked out by hand. The recorder's clock is simulated,
 * while ffmpeg needs real time, so the feeding loop pauses between frames.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/video_capture.h"
#include "platform/path_text.h"
#include "platform/run_program.h"
#include "support/fake_frame_sink.h"
#include "support/fake_video_host.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace drelvane::capture {
namespace {

using namespace std::chrono_literals;
namespace msg = core::engine::msg;

class VideoCaptureE2e : public korvel_test::ScratchDirTest {
  protected:
    VideoCaptureE2e() : ScratchDirTest("drelvane_video_e2e_") {}
};

std::map<std::string, std::string> probe_stream(const std::filesystem::path& video) {
    // With -count_frames ffprobe decodes the whole stream, so nb_read_frames is the number of
    // frames really present, not a figure from the container's header.
    auto ran = core::platform::run_program(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                    "stream=codec_name,profile,width,height,r_frame_rate,nb_read_frames,pix_fmt,"
                    "color_space,color_primaries,color_transfer",
                    "-of", "default=noprint_wrappers=1", video});
    std::map<std::string, std::string> fields;
    if (!ran.ok()) {
        // Records the failure without ending the test; the empty map then fails the caller's
        // comparison as well.
        ADD_FAILURE() << "ffprobe: " << ran.error().message();
        return fields;
    }
    std::istringstream lines(ran->standard_output);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

// The planes of the video's first frame as ffmpeg decodes them, with no conversion.
std::string first_frame_yuv(const std::filesystem::path& video) {
    auto ran =
        core::platform::run_program("ffmpeg", {"-v", "error", "-i", video, "-frames:v", "1", "-f",
                                               "rawvideo", "-pix_fmt", "yuv420p", "-"});
    // Not fatal here: an empty or short result is stopped by the caller's size check before any
    // plane is indexed.
    EXPECT_TRUE(ran.ok() && ran->exit_code == 0);
    return ran.ok() ? ran->standard_output : std::string();
}

// Two scenes of one second at 10 frames a second through the real ffmpeg, from frames of one
// flat colour; the decoded colour shows which conversions the frames went through.
TEST_F(VideoCaptureE2e, FfmpegWritesTheRecordingWithBt709Colours) {
    const struct {
        const char* name;
        std::uint32_t width, height;
        std::uint8_t b, g, r;
        bool srgb;
        // Red gives Y = 16 + 219 x 0.2126 = 63, U = 102 and V = 240. Linear 128 gives Y = 16 + 219
        // x 128 / 255 = 126; grey 188 left undecoded would give about 177.
        int y, u, v;  // BT.709, limited range
    } cases[] = {
        // Red, scaled up from a smaller window: the matrix is BT.709's, not BT.601's (81, 90).
        {"linear red, scaled", 160, 90, 0, 0, 255, false, 63, 102, 240},
        // sRGB 188 is linear 128 once decoded.
        {"sRGB grey, same size", 320, 180, 188, 188, 188, true, 126, 128, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureOptions options;
        options.output_dir = core::platform::path_to_utf8(dir_ / c.name);
        options.video_size = {320, 180};
        options.fps = 10;
        // One second at 10 frames a second is 10 frames a scene, so the two scenes make the 20
        // frames expected below.
        options.hold = 1.0f;
        options.only = {SceneKind::Fire, SceneKind::Aurora};
        std::vector<std::uint8_t> pixels;
        for (std::uint32_t i = 0; i < c.width * c.height; ++i) {
            pixels.insert(pixels.end(), {c.b, c.g, c.r, 255});
        }

        korvel_test::TargetLogCapture log("drelvane::capture");
        korvel_test::FakeVideoHost host;
        VideoCapture video(options);
        const auto start = CaptureClock::now();
        video.on_message(msg::FramePresented{}, host, start);
        // Each step moves the recorder's clock by 100 ms, one frame at this rate, but sleeps only
        // 1 ms. The limit of 3000 steps ends the test if the recorder never finishes.
        for (int i = 1; i <= 3000 && !video.finished(); ++i) {
            video.on_message(msg::CaptureFrame{korvel_test::captured_frame(pixels), c.width,
                                               c.height, true, c.srgb},
                             host, start + i * 100ms);
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(video.finished());
        EXPECT_FALSE(video.failed());
        EXPECT_TRUE(log.contains("Video finished after 20 frames."));

        const std::filesystem::path file = dir_ / c.name / "drelvanes.mp4";
        const auto fields = probe_stream(file);
        // Comparing whole maps also fails on a missing or additional field.
        EXPECT_EQ(fields, (std::map<std::string, std::string>{{"codec_name", "h264"},
                                                              {"profile", "High"},
                                                              {"width", "320"},
                                                              {"height", "180"},
                                                              {"r_frame_rate", "10/1"},
                                                              {"nb_read_frames", "20"},
                                                              {"pix_fmt", "yuv420p"},
                                                              {"color_space", "bt709"},
                                                              {"color_primaries", "bt709"},
                                                              {"color_transfer", "bt709"}}));
        const std::string yuv = first_frame_yuv(file);
        // 4:2:0 holds 57600 bytes of Y, then 14400 each of U and V: 86400 in all. This must hold
        // before the offsets below are used.
        ASSERT_EQ(yuv.size(), 320u * 180 * 3 / 2);
        const auto at = [&](std::size_t offset) {
            // char may be signed, in which case V = 240 would read as -16 without the first cast.
            return static_cast<int>(static_cast<std::uint8_t>(yuv[offset]));
        };
        const std::size_t chroma = 320 * 180;
        // The centre of the picture: row 90, column 160 in Y, and row 45, column 80 in the
        // half-size chroma planes. The margin of 2 absorbs rounding and lossy coding, yet BT.601's
        // 81 for red lies far outside it.
        EXPECT_NEAR(at(90 * 320 + 160), c.y, 2);
        EXPECT_NEAR(at(chroma + 45 * 160 + 80), c.u, 2);
        EXPECT_NEAR(at(chroma + chroma / 4 + 45 * 160 + 80), c.v, 2);
    }
}

}  // namespace
}  // namespace drelvane::capture
