/*
 * Pins down the ffmpeg command line of a recording, the process started from it, and the H.264
 * level that the VAAPI command names. The argument tests compare the output of ffmpeg_arguments
 * word by word with lists written out by hand. The process tests then run build_ffmpeg_command on
 * a shell script that records what it receives, and take ffmpeg_arguments as the reference, so
 * they check the handover and not the content of the list. Log captures are set up before the call
 * whose messages they check.
 */
#include "capture/ffmpeg_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/h264_level.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace drelvane::capture {
namespace {

using Words = std::vector<std::string>;

// Turns 8-bit sRGB values into linear ones, still on a scale of 0 to 255: 10 takes the straight
// branch and gives about 0.77, 128 takes the power branch and gives about 55, and 255 stays 255.
// The single quotes are for ffmpeg's own filter parser, which would otherwise end the filter at
// the first comma.
const std::string kDecode =
    "lutrgb=r='if(lte(val,10.31),val/12.92,255*pow((val/255+0.055)/1.055,2.4))'"
    ":g='if(lte(val,10.31),val/12.92,255*pow((val/255+0.055)/1.055,2.4))'"
    ":b='if(lte(val,10.31),val/12.92,255*pow((val/255+0.055)/1.055,2.4))'";

// No argument holds a blank, so a list reads best as one line of words.
Words words(const std::string& line) {
    Words all;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        all.push_back(word);
    }
    return all;
}

TEST(FfmpegArguments, ExactListsForEachEncoderScaledOrNot) {
    // Left at its defaults, so the expected lists also pin those: 3840x2160 at 60 frames per
    // second with a quality of 17.
    CaptureOptions uhd;
    CaptureOptions small;
    small.video_size = {320, 180};
    small.fps = 10;
    small.crf = 23;
    // The tab and the outer blanks must vanish in the split; an empty argument would make the
    // lists differ.
    small.ffmpeg_args = "  -threads\t2 -metadata title=x  ";
    const EncoderChoice x264;
    const EncoderChoice vaapi{std::filesystem::path("/dev/dri/renderD128")};
    const std::filesystem::path out = std::filesystem::path("capture") / "drelvanes.mp4";

    // This size is that of the incoming frames, not of the video; the scaling to 3840x2160 shows
    // up later, in the filter.
    const std::string input_uhd =
        "-f rawvideo -pixel_format bgra -video_size 1920x1080 -framerate 60 -i pipe:0 -an ";
    // The rate cap is width x height x fps x 0.08, here 3840 x 2160 x 60 x 0.08 = 39813120, with a
    // buffer of twice that. The keyframe distance is two seconds of frames, 2 x 60 = 120.
    const std::string x264_uhd =
        "-c:v libx264 -profile:v high -preset ultrafast -x264-params 8x8dct=1 -crf 17 "
        "-maxrate 39813120 -bufsize 79626240 -g 120 -keyint_min 120 -pix_fmt yuv420p -r 60 "
        "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -movflags +faststart ";
    // On the VAAPI path a bitstream filter writes the BT.709 tags into the stream, where the x264
    // path uses the -colorspace group of options.
    const std::string vaapi_tail =
        "-bsf:v h264_metadata=matrix_coefficients=1:colour_primaries=1:transfer_characteristics=1 "
        "-movflags +faststart ";
    const struct {
        const char* name;
        const CaptureOptions& options;
        FfmpegInput input;
        const EncoderChoice& encoder;
        std::string expected;
    } cases[] = {
        {"x264, window 1080p scaled to 2160p, sRGB frames",
         uhd,
         {1920, 1080, "bgra", true},
         x264,
         "-y -hide_banner " + input_uhd + "-vf " + kDecode +
             ",scale=3840:2160:flags=bilinear:out_color_matrix=bt709:out_range=tv,setsar=1 " +
             x264_uhd},
        {"x264 at the window's size, linear frames",
         uhd,
         {3840, 2160, "rgba", false},
         x264,
         "-y -hide_banner -f rawvideo -pixel_format rgba -video_size 3840x2160 -framerate 60 "
         "-i pipe:0 -an -vf scale=out_color_matrix=bt709:out_range=tv " +
             x264_uhd},
        {"x264 small, extra arguments before the output",
         small,
         {320, 180, "rgba", false},
         x264,
         "-y -hide_banner -f rawvideo -pixel_format rgba -video_size 320x180 -framerate 10 "
         "-i pipe:0 -an -vf scale=out_color_matrix=bt709:out_range=tv "
         "-c:v libx264 -profile:v high -preset ultrafast -x264-params 8x8dct=1 -crf 23 "
         "-maxrate 46080 -bufsize 92160 -g 20 -keyint_min 20 -pix_fmt yuv420p -r 10 "
         "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -movflags +faststart "
         "-threads 2 -metadata title=x "},
        {"vaapi scaled, sRGB frames: level 5.2 for 2160p60",
         uhd,
         {1920, 1080, "bgra", true},
         vaapi,
         "-y -hide_banner -vaapi_device /dev/dri/renderD128 " + input_uhd + "-vf " + kDecode +
             ",scale=out_color_matrix=bt709:out_range=tv,format=nv12,hwupload,"
             "scale_vaapi=w=3840:h=2160:format=nv12 "
             "-c:v h264_vaapi -profile:v high -level 5.2 -qp 17 -g 120 -r 60 " +
             vaapi_tail},
        {"vaapi at the window's size",
         small,
         {320, 180, "rgba", false},
         vaapi,
         "-y -hide_banner -vaapi_device /dev/dri/renderD128 -f rawvideo -pixel_format rgba "
         "-video_size 320x180 -framerate 10 -i pipe:0 -an "
         "-vf scale=out_color_matrix=bt709:out_range=tv,format=nv12,hwupload,"
         "scale_vaapi=format=nv12 -c:v h264_vaapi -profile:v high -level 1.1 -qp 23 -g 20 -r 10 " +
             vaapi_tail + "-threads 2 -metadata title=x "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text of each case ends in a blank, so the output path becomes a word of its
        // own.
        EXPECT_EQ(ffmpeg_arguments(c.options, c.input, out, c.encoder),
                  words(c.expected + out.string()));
    }
}

TEST(FfmpegArguments, ARateOfZeroCountsAsOne) {
    CaptureOptions options;
    options.video_size = {16, 16};
    options.fps = 0;
    const Words args = ffmpeg_arguments(options, {16, 16, "rgba", false}, "o.mp4", {});
    // Gives the word behind the first exact match of the flag, or an empty string when the flag is
    // absent or last, so a missing option fails the comparison instead of reading past the end.
    const auto after = [&](const std::string& flag) {
        const auto at = std::find(args.begin(), args.end(), flag);
        return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
    };
    // The raised rate has to reach each value derived from it: a plain 0 would give a keyframe
    // distance of 0 and a rate cap of 0.
    EXPECT_EQ(after("-framerate"), "1");
    EXPECT_EQ(after("-g"), "2");
    EXPECT_EQ(after("-r"), "1");
    EXPECT_EQ(after("-maxrate"), "20");  // 16 x 16 x 1 x 0.08, truncated
}

#ifndef _WIN32
class BuildFfmpegCommand : public korvel_test::ScratchDirTest {
  protected:
    BuildFfmpegCommand() : ScratchDirTest("drelvane_ffmpeg_command_") {}
};

TEST_F(BuildFfmpegCommand, TheProgramGetsExactlyTheArgumentsAndThePipe) {
    // The blanks in this name and in the output folder would split the arguments if the command
    // went through a shell unquoted.
    const std::filesystem::path script = dir_ / "fake ffmpeg";
    const std::filesystem::path record = dir_ / "args";
    {
        std::ofstream out(script);
        // The script writes one argument per line and then appends the number of bytes read from
        // stdin. Since wc reads to the end of its input, the script can finish only after the pipe
        // is closed.
        out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\nwc -c >> '"
            << record.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    CaptureOptions options;
    options.ffmpeg = script.string();
    options.video_size = {64, 32};
    options.ffmpeg_args = "-metadata title='two words'";
    const std::filesystem::path output = dir_ / "out dir" / "drelvanes.mp4";
    const FfmpegInput input{32, 16, "bgra", false};

    korvel_test::TargetLogCapture log("drelvane::capture");
    auto child = build_ffmpeg_command(options, input, output, {});
    ASSERT_TRUE(child);
    // One whole frame of the input: 32 x 16 pixels of 4 bytes are 2048 bytes.
    ASSERT_EQ(
        child->write(std::vector<std::uint8_t>(2048, 1), std::chrono::seconds(30)).value_or(0),
        2048u);
    // An error from the wait is folded into an empty optional, so nothing but a real exit code of
    // 0 passes.
    ASSERT_EQ(child->wait_for(std::chrono::seconds(30)).value_or(std::nullopt), 0);
    Words expected = ffmpeg_arguments(options, input, output, {});
    expected.push_back("2048");
    std::ifstream in(record);
    Words lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines, expected);
    // The scaling message is expected because the 32x16 input differs from the 64x32 video size.
    EXPECT_TRUE(log.in_order(
        {"Window is 32x16, scaling to 64x32 for output.", "Encoding with libx264 (ultrafast)"}));
}

TEST_F(BuildFfmpegCommand, AProgramThatCannotStartIsLogged) {
    CaptureOptions options;
    options.ffmpeg = (dir_ / "no-ffmpeg").string();
    korvel_test::TargetLogCapture log("drelvane::capture");
    EXPECT_FALSE(build_ffmpeg_command(options, {4, 4, "rgba", false}, dir_ / "o.mp4", {}));
    EXPECT_TRUE(log.contains("Could not start '" + options.ffmpeg + "': "));
    // The encoder must not be announced for a program that never started.
    EXPECT_FALSE(log.contains("Encoding with"));
}
#endif

TEST(H264Level, TheLowestLevelThatHoldsSizeAndRate) {
    // Sizes count in macroblocks of 16 x 16, rounded up: 1920x1080 is 120 x 68 = 8160 blocks, or
    // 244800 a second at 30 frames, which fits level 4. At 60 frames the same picture needs 489600
    // a second and moves to 4.2.
    const struct {
        std::uint32_t width, height, fps;
        const char* level;
    } cases[] = {
        {176, 144, 15, "1"},
        {320, 180, 10, "1.1"},
        {1280, 720, 30, "3.1"},
        {1920, 1080, 30, "4"},
        {1920, 1080, 60, "4.2"},
        {2560, 1600, 60, "5.1"},
        {3840, 2160, 30, "5.1"},
        {3840, 2160, 60, "5.2"},
        {3840, 2160, 120, "6"},
        {7680, 4320, 60, "6.1"},
        {8192, 4320, 120, "6.2"},
        // One row of macroblocks: the side limit, not the frame size, decides.
        {16384, 16, 1, "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "p" << c.fps);
        EXPECT_EQ(h264_level(c.width, c.height, c.fps), c.level);
    }
}

}  // namespace
}  // namespace drelvane::capture
