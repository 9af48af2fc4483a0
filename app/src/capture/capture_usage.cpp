/*
 * Holds the command-line help as a table of lines and joins them into one text. The text is built
 * apart from the printing, so the argument reader can add it to its own output instead of writing
 * to the stream.
 */
#include "capture/capture_usage.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace drelvane::capture {

namespace {

// 2160p60 is beyond level 5.1's macroblock rate; 5.2 is what the default video needs.
constexpr std::array<std::string_view, 41> kUsageLines = {
    "Usage: drelvane [OPTIONS]",
    "",
    "Without options the drelvane picker starts normally.",
    "",
    "Capture options:",
    "  --screenshot                 Render a 4K screenshot of every drelvane, then exit",
    "  --video                      Record every drelvane fullscreen, one after another",
    "  --both                       Screenshots and video",
    "  --play                       Render a complete Google Play asset pack and exit",
    "  --ui-screens                 Render grid/preview reference screens for UI review",
    "  --output-dir <DIR>           Where results are written (default: ./capture)",
    "  --screenshot-size <WxH>      Screenshot resolution (default: 3840x2160)",
    "  --screenshot-warmup <SEC>    Seconds each drelvane runs before its shot (default: 2.5)",
    "  --only <NAMES>               Comma-separated drelvanes, e.g. aurora,snowfall",
    "  --video-size <WxH>           Video resolution, even sizes (default: 3840x2160)",
    "  --fps <N>                    Video frame rate, 1 to 240 (default: 60)",
    "  --hold <SEC>                 Seconds shown per drelvane (default: 5)",
    "  --crf <N>                    x264 quality, 1 to 51, lower is better (default: 17)",
    "  --encoder <NAME>             auto|x264|vaapi|h264_vaapi (default: auto)",
    "  --ffmpeg <PATH>              ffmpeg binary (default: ffmpeg)",
    "  --ffmpeg-args \"<ARGS>\"       Extra arguments appended to the ffmpeg command",
    "  --decorations                Keep window decorations in video mode",
    "  -h, --help                   Show this help",
    "",
    "The video shows every drelvane fullscreen with no interface, one after another.",
    "It is always emitted at the requested resolution and frame rate even if the GPU",
    "renders slower: frames are held to the target clock, so the result is always a",
    "real-time 3840x2160p60 file (just with a lower effective sampling rate on very",
    "slow hardware). Encoding targets YouTube: H.264 High@5.2, CRF 17,",
    "yuv420p, BT.709 tagging and a 2 second keyframe interval.",
    "",
    "--play writes Google Play ready assets directly into <output-dir>:",
    "  feature-graphic.png      1024x500",
    "  phone_01_<name>.png      1080x1920, up to 8 images",
    "  tablet7_01_<name>.png    1920x1200, up to 8 images",
    "  tablet10_01_<name>.png   2560x1600, up to 8 images",
    "  desktop_01_<name>.png    3840x2160, up to 8 images",
    "  drelvanes.mp4           Play Store preview video (--video-size/--fps)",
    "Every image is a 24 bit PNG with no alpha channel. feature-graphic.png shows",
    "the picker, the four device sets hold up to 8 single drelvane previews.",
    "",
};

}  // namespace

// The ranges, defaults and names in the table are plain text, not derived from the option
// constants, so a change to kMaxFps, the CRF limits or a default in CaptureOptions has to be
// repeated there. The array's length is written out as well and must grow with an added line, or
// the build fails.
std::string capture_usage_text() {
    std::string text;
    for (std::string_view line : kUsageLines) {
        text.append(line);
        // The table's lines carry no line feed of their own. An empty entry therefore becomes a
        // blank line, and the empty last entry makes the text end with one.
        text.push_back('\n');
    }
    return text;
}

void print_capture_usage() {
    const std::string text = capture_usage_text();
    // Written by length and not as a format string, so the text needs no escaping.
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed so the help is out before anything the caller does next, even when standard output
    // is buffered.
    std::fflush(stdout);
}

}  // namespace drelvane::capture
