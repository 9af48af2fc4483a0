/*
 * Checks how a command line becomes capture options, mostly through tables of argument lists
 * handed to read_capture_args, which returns its texts and exit code instead of printing and
 * exiting. An outcome has one of three shapes: neither options nor exit code for an empty command
 * line, options alone when the walk succeeds, or an exit code alone when it ends early. Later
 * tests turn to the helpers for single sizes and numbers, to the forms that do end the process,
 * and to the layout of the usage text.
 */
#include "capture/capture_args.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "capture/capture_usage.h"

namespace drelvane::capture {
namespace {

using Args = std::vector<std::string>;

CaptureArgsOutcome read(const Args& args) {
    return read_capture_args(args);
}

TEST(CaptureArgs, NoArgumentsMeanThePicker) {
    const CaptureArgsOutcome outcome = read({});
    EXPECT_FALSE(outcome.options);
    EXPECT_FALSE(outcome.exit_code);
    EXPECT_EQ(outcome.standard_output + outcome.standard_error, "");
}

TEST(CaptureArgs, ModeOptionsCombine) {
    // The walk goes left to right and the mode reached so far counts. --screenshot then --video
    // widens to Both, and so does --play then --screenshot, but --screenshot then --play ends as
    // Play. Repeating --video changes nothing, and --decorations, which picks no mode, leaves the
    // default Both.
    const struct {
        Args args;
        CaptureMode mode;
    } cases[] = {
        {{"--decorations"}, CaptureMode::Both},
        {{"--screenshot"}, CaptureMode::Screenshots},
        {{"--video", "--video"}, CaptureMode::Video},
        {{"--screenshot", "--video"}, CaptureMode::Both},
        {{"--video", "--screenshot"}, CaptureMode::Both},
        {{"--play", "--screenshot"}, CaptureMode::Both},
        {{"--screenshot", "--play"}, CaptureMode::Play},
        {{"--ui-screens"}, CaptureMode::UiScreens},
        {{"--play", "--both"}, CaptureMode::Both},
        {{"--both", "--video"}, CaptureMode::Both},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CaptureArgsOutcome outcome = read(c.args);
        ASSERT_TRUE(outcome.options);
        EXPECT_EQ(outcome.options->mode, c.mode);
    }
}

TEST(CaptureArgs, DefaultsStandUntilAnOptionChangesThem) {
    // Some argument is needed to get options at all, since an empty list yields none; --both names
    // the mode that is the default anyway.
    const CaptureArgsOutcome outcome = read({"--both"});
    ASSERT_TRUE(outcome.options);
    const CaptureOptions& o = *outcome.options;
    EXPECT_EQ(o.output_dir, "capture");
    EXPECT_EQ(o.ffmpeg, "ffmpeg");
    EXPECT_TRUE(o.only.empty());
    EXPECT_FALSE(o.ffmpeg_args);
    EXPECT_EQ(o.screenshot_size, (CaptureSize{3840, 2160}));
    EXPECT_EQ(o.video_size, (CaptureSize{3840, 2160}));
    EXPECT_EQ(o.screenshot_warmup, 2.5f);
    EXPECT_EQ(o.fps, 60u);
    EXPECT_EQ(o.hold, 5.0f);
    EXPECT_EQ(o.crf, 17u);
    EXPECT_TRUE(o.hide_decorations);
    EXPECT_EQ(o.encoder, VideoEncoder::Auto);
}

TEST(CaptureArgs, ValuesReachTheirFields) {
    using Check = std::function<void(const CaptureOptions&)>;
    // Each row checks just the fields it is about, plus the exact error text. A row with a message
    // is still an accepted run: text that is no number is reported and the walk goes on. For
    // --fps, 0 and 0.5 both give the default 60, not an error.
    const struct {
        Args args;
        Check check;
        const char* standard_error;
    } cases[] = {
        {{"--output-dir", "out dir", "--ffmpeg", "/opt/ff", "--ffmpeg-args", "-threads 2"},
         [](const CaptureOptions& o) {
             EXPECT_EQ(o.output_dir, "out dir");
             EXPECT_EQ(o.ffmpeg, "/opt/ff");
             EXPECT_EQ(o.ffmpeg_args, "-threads 2");
         },
         ""},
        // A value that looks like an option is still the value.
        {{"--output-dir", "--help"},
         [](const CaptureOptions& o) { EXPECT_EQ(o.output_dir, "--help"); },
         ""},
        {{"--decorations"}, [](const CaptureOptions& o) { EXPECT_FALSE(o.hide_decorations); }, ""},
        {{"--screenshot-size", "1920X1080", "--video-size", " 1280 * 720 "},
         [](const CaptureOptions& o) {
             // Sizes take x in either case or an asterisk, with blanks around the numbers.
             EXPECT_EQ(o.screenshot_size, (CaptureSize{1920, 1080}));
             EXPECT_EQ(o.video_size, (CaptureSize{1280, 720}));
         },
         ""},
        {{"--screenshot-warmup", "0.25", "--hold", "1e1", "--fps", "+30.9", "--crf", "23"},
         [](const CaptureOptions& o) {
             // Exponents and a leading plus are read, and a fraction is cut off for whole-number
             // fields, so +30.9 becomes 30. 0.25 is exact in binary, which makes the plain float
             // comparison sound.
             EXPECT_EQ(o.screenshot_warmup, 0.25f);
             EXPECT_EQ(o.hold, 10.0f);
             EXPECT_EQ(o.fps, 30u);
             EXPECT_EQ(o.crf, 23u);
         },
         ""},
        {{"--fps", "0"}, [](const CaptureOptions& o) { EXPECT_EQ(o.fps, 60u); }, ""},
        {{"--fps", "0.5"}, [](const CaptureOptions& o) { EXPECT_EQ(o.fps, 60u); }, ""},
        {{"--hold", "0", "--screenshot-warmup", "-0"},
         [](const CaptureOptions& o) {
             // Zero is a valid duration, and -0 passes where -1 is refused. The comparison holds
             // for either sign of zero.
             EXPECT_EQ(o.hold, 0.0f);
             EXPECT_EQ(o.screenshot_warmup, 0.0f);
         },
         ""},
        // Not a number: a message, and the field keeps what it had.
        {{"--fps", "24", "--fps", "abc"},
         [](const CaptureOptions& o) { EXPECT_EQ(o.fps, 24u); },
         "Invalid number for --fps\n"},
        {{"--hold", " 2", "--crf", "1 "},
         [](const CaptureOptions& o) {
             // Unlike sizes, plain numbers allow no blank before or after them, so both fields
             // keep their defaults and both messages appear in command line order.
             EXPECT_EQ(o.hold, 5.0f);
             EXPECT_EQ(o.crf, 17u);
         },
         "Invalid number for --hold\nInvalid number for --crf\n"},
        {{"--encoder", "HW"},
         [](const CaptureOptions& o) { EXPECT_EQ(o.encoder, VideoEncoder::Vaapi); },
         ""},
        {{"--encoder", "h264_vaapi", "--encoder", "Software"},
         [](const CaptureOptions& o) { EXPECT_EQ(o.encoder, VideoEncoder::X264); },
         ""},
        {{"--encoder", "x264", "--encoder", "auto"},
         [](const CaptureOptions& o) { EXPECT_EQ(o.encoder, VideoEncoder::Auto); },
         ""},
        {{"--only", "aurora, ,Snowfall"},
         [](const CaptureOptions& o) {
             // The item holding only a blank is dropped without an error, and names match in any
             // case.
             EXPECT_EQ(o.only, (std::vector{SceneKind::Aurora, SceneKind::Snowfall}));
         },
         ""},
        // Slugs, Debug names in any case, repetitions kept; a later list replaces the first.
        {{"--only", "fire", "--only", "EVENTHORIZON,plasma-ring,\u00a0fire\t,fire"},
         [](const CaptureOptions& o) {
             // The no-break space and the tab around the third item are trimmed like ordinary
             // blanks. The fire of the first --only is gone; both entries here come from the
             // second list.
             EXPECT_EQ(o.only, (std::vector{SceneKind::EventHorizon, SceneKind::PlasmaRing,
                                            SceneKind::Fire, SceneKind::Fire}));
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CaptureArgsOutcome outcome = read(c.args);
        // Fatal, because the row's check dereferences the options below; the error text shows why
        // a row was refused.
        ASSERT_TRUE(outcome.options) << outcome.standard_error;
        EXPECT_FALSE(outcome.exit_code);
        EXPECT_EQ(outcome.standard_error, c.standard_error);
        EXPECT_EQ(outcome.standard_output, "");
        c.check(*outcome.options);
    }
}

TEST(CaptureArgs, HelpAndErrorsEndTheProcess) {
    const std::string usage = capture_usage_text();
    // Whichever of help or an error comes first decides the exit code: -h before --bogus gives 0,
    // --bogus before --help gives 1. The usage follows help, an unknown argument and an unknown
    // encoder, but not a bad or missing value. Unlike abc, values such as inf, NaN and -1 are read
    // as numbers and end the run. 1e39 joins them because it exceeds the largest float, about
    // 3.4e38.
    const struct {
        Args args;
        int exit_code;
        std::string standard_error;
        bool usage;
    } cases[] = {
        {{"--help"}, 0, "", true},
        {{"--screenshot", "-h", "--bogus"}, 0, "", true},
        {{"--fps", "abc", "--help"}, 0, "Invalid number for --fps\n", true},
        {{"--bogus", "--help"}, 1, "Unknown argument: --bogus\n", true},
        {{"--Help"}, 1, "Unknown argument: --Help\n", true},
        {{""}, 1, "Unknown argument: \n", true},
        {{"--encoder", "nvenc"}, 1, "Unknown encoder: nvenc\n", true},
        {{"--screenshot-size", "1920x0"},
         1,
         "Invalid size '1920x0', expected something like 3840x2160\n",
         false},
        {{"--video-size", "1920"},
         1,
         "Invalid size '1920', expected something like 3840x2160\n",
         false},
        {{"--only", ",,"}, 1, "--only needs at least one drelvane name\n", false},
        {{"--only", "aurora, nosuch ,fire"}, 1, "Unknown drelvane: nosuch\n", false},
        {{"--output-dir"}, 1, "Missing value for --output-dir\n", false},
        {{"--screenshot", "--hold"}, 1, "Missing value for --hold\n", false},
        {{"--only"}, 1, "Missing value for --only\n", false},
        // Durations and rates that would never end a run.
        {{"--hold", "inf"}, 1, "Invalid number for --hold\n", false},
        {{"--screenshot-warmup", "NaN"}, 1, "Invalid number for --screenshot-warmup\n", false},
        {{"--hold", "-1"}, 1, "Invalid number for --hold\n", false},
        {{"--fps", "-5"}, 1, "Invalid number for --fps\n", false},
        {{"--fps", "1e39"}, 1, "Invalid number for --fps\n", false},
        // The walk stops at the first error.
        {{"--hold", "-1", "--bogus"}, 1, "Invalid number for --hold\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CaptureArgsOutcome outcome = read(c.args);
        EXPECT_FALSE(outcome.options);
        EXPECT_EQ(outcome.exit_code, c.exit_code);
        EXPECT_EQ(outcome.standard_error, c.standard_error);
        // The usage goes to standard output even when the run fails; the message itself stays on
        // standard error.
        EXPECT_EQ(outcome.standard_output, c.usage ? usage : "");
    }
}

// Values ffmpeg would refuse once rendering had begun end the walk at once, naming the
// option and what it takes; the ends of each range pass.
TEST(CaptureArgs, ValuesFfmpegCannotEncodeAreRefused) {
    // Messages repeat the value as it was typed, so 0.9 is shown as 0.9 and not as a truncated 0.
    // 1e12 still fits a float and therefore gets the range message, unlike 1e39 in the test above.
    const struct {
        Args args;
        std::string standard_error;  // empty: accepted
    } cases[] = {
        {{"--crf", "1"}, ""},
        {{"--crf", "51"}, ""},
        {{"--crf", "51.9"}, ""},  // truncated to 51
        {{"--crf", "0"}, "--crf must be from 1 to 51, got 0\n"},
        {{"--crf", "0.9"}, "--crf must be from 1 to 51, got 0.9\n"},
        {{"--crf", "52"}, "--crf must be from 1 to 51, got 52\n"},
        {{"--crf", "-3"}, "--crf must be from 1 to 51, got -3\n"},
        {{"--crf", "nan"}, "--crf must be from 1 to 51, got nan\n"},
        {{"--crf", "1e12"}, "--crf must be from 1 to 51, got 1e12\n"},
        {{"--fps", "1"}, ""},
        {{"--fps", "240"}, ""},
        {{"--fps", "0"}, ""},  // the default rate
        {{"--fps", "241"}, "--fps must be from 1 to 240, got 241\n"},
        {{"--fps", "1e12"}, "--fps must be from 1 to 240, got 1e12\n"},
        {{"--video-size", "2x2"}, ""},
        {{"--video-size", "7680x4320"}, ""},
        {{"--video-size", "1919x1080"},
         "--video-size needs an even width and height (4:2:0 video), got 1919x1080\n"},
        {{"--video-size", "1920x1081"},
         "--video-size needs an even width and height (4:2:0 video), got 1920x1081\n"},
        {{"--video-size", "1x1"},
         "--video-size needs an even width and height (4:2:0 video), got 1x1\n"},
        // Screenshots are PNG images, which take any size.
        {{"--screenshot-size", "1919x1081"}, ""},
        // The walk stops at the refused value.
        {{"--crf", "0", "--bogus"}, "--crf must be from 1 to 51, got 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CaptureArgsOutcome outcome = read(c.args);
        EXPECT_EQ(outcome.standard_error, c.standard_error);
        EXPECT_EQ(outcome.standard_output, "");
        if (c.standard_error.empty()) {
            ASSERT_TRUE(outcome.options);
            EXPECT_FALSE(outcome.exit_code);
            // Both ranges are checked on every accepted row, including those that set neither
            // option, so the defaults 17 and 60 have to lie inside them too. The --fps 0 row
            // passes because it yields 60.
            EXPECT_GE(outcome.options->crf, 1u);
            EXPECT_LE(outcome.options->crf, 51u);
            EXPECT_GE(outcome.options->fps, 1u);
            EXPECT_LE(outcome.options->fps, 240u);
        } else {
            EXPECT_FALSE(outcome.options);
            EXPECT_EQ(outcome.exit_code, 1);
        }
    }
}

TEST(CaptureArgs, SizeGrammar) {
    // 4294967295 is the largest 32-bit unsigned value; one more has to be refused rather than wrap
    // round to 0. Each number may carry a single plus, but a minus, a fraction, a zero, a missing
    // side or a third number makes the whole text invalid.
    const struct {
        const char* text;
        std::optional<CaptureSize> size;
    } cases[] = {
        {"3840x2160", CaptureSize{3840, 2160}},
        {"1920X1080", CaptureSize{1920, 1080}},
        {"1920*1080", CaptureSize{1920, 1080}},
        {" 1920 x 1080 ", CaptureSize{1920, 1080}},
        {"+640x+480", CaptureSize{640, 480}},
        {"4294967295x1", CaptureSize{4294967295u, 1}},
        {"4294967296x1", std::nullopt},
        {"1920x0", std::nullopt},
        {"0x1080", std::nullopt},
        {"1920", std::nullopt},
        {"x1080", std::nullopt},
        {"1920x1080x2", std::nullopt},
        {"-1920x1080", std::nullopt},
        {"1920.0x1080", std::nullopt},
        {"++1920x1080", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_size_arg(c.text), c.size);
    }
}

TEST(CaptureArgs, NumberArgKeepsTheCurrentValueForText) {
    const Args args{"--hold", "2.5", "--crf", "x"};
    std::size_t index = 0;
    // The index names the option on entry and is moved to its value, here from 0 to 1, so that a
    // caller's loop can step on from there.
    EXPECT_EQ(parse_number_arg(args, index, "--hold", 5.0f), 2.5f);
    EXPECT_EQ(index, 1u);
    index = 2;
    // This form writes its message straight to standard error, so capturing has to begin before
    // the call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_number_arg(args, index, "--crf", 17.0f), 17.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid number for --crf\n");
    EXPECT_EQ(index, 3u);
}

TEST(CaptureArgs, ExitingFormsEndWithTheirMessage) {
    // With this style the test program is started afresh for each death test instead of merely
    // forked, which stays reliable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so its exit leaves this test running. The expected
    // text is a pattern that needs to match only part of the error output.
    EXPECT_EXIT(parse_size_arg("1920"), testing::ExitedWithCode(1), "Invalid size '1920'");
    const Args last{"--fps"};
    std::size_t index = 0;
    // The option is the last argument, so there is no value at index 1 to read.
    EXPECT_EXIT(parse_number_arg(last, index, "--fps", 60.0f), testing::ExitedWithCode(1),
                "Missing value for --fps");
    EXPECT_EXIT(parse_capture_args(Args{"--only", ",,"}), testing::ExitedWithCode(1),
                "--only needs at least one drelvane name");
}

TEST(CaptureUsage, FortyOneLinesWithTheDescriptionsInOneColumn) {
    const std::string text = capture_usage_text();
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        // Has to be fatal: without a line feed, end + 1 would wrap to 0 and the loop would begin
        // again at the top without end.
        ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[0], "Usage: drelvane [OPTIONS]");
    EXPECT_EQ(lines[20],
              "  --ffmpeg-args \"<ARGS>\"       Extra arguments appended to the ffmpeg command");
    EXPECT_EQ(lines[28], "slow hardware). Encoding targets YouTube: H.264 High@5.2, CRF 17,");
    EXPECT_EQ(lines[37], "  drelvanes.mp4           Play Store preview video (--video-size/--fps)");
    // The text closes with an empty line, that is, with two line feeds in a row.
    EXPECT_EQ(lines[40], "");
    for (std::size_t i = 5; i <= 22; ++i) {
        SCOPED_TRACE(lines[i]);
        // Guards the reads of columns 30 and 31 against a shorter line.
        ASSERT_GT(lines[i].size(), 31u);
        EXPECT_EQ(lines[i].substr(0, 2), "  ");
        EXPECT_EQ(lines[i][30], ' ');
        EXPECT_NE(lines[i][31], ' ');
    }
}

}  // namespace
}  // namespace drelvane::capture
