#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scenes/scene_kind.h"

namespace drelvane::capture {

enum class CaptureMode : std::uint8_t {
    Screenshots = 0,
    Video = 1,
    Both = 2,
    Play = 3,
    UiScreens = 4
};
enum class VideoEncoder : std::uint8_t { Auto = 0, X264 = 1, Vaapi = 2 };

struct CaptureSize {
    std::uint32_t width = 3840;
    std::uint32_t height = 2160;

    bool operator==(const CaptureSize&) const = default;
};

// The values ffmpeg can encode: x264's High profile has no lossless CRF 0 and stops at 51,
// and 4:2:0 video needs even sizes. Rates above 240 are refused as mistakes; 0 stands for
// the default.
inline constexpr std::uint32_t kMinCrf = 1;
inline constexpr std::uint32_t kMaxCrf = 51;
inline constexpr std::uint32_t kMaxFps = 240;

// What the capture tool renders and how, from its command line.
struct CaptureOptions {
    std::string output_dir = "capture";
    std::string ffmpeg = "ffmpeg";
    std::vector<SceneKind> only;  // empty: every scene
    std::optional<std::string> ffmpeg_args;
    CaptureSize screenshot_size;
    float screenshot_warmup = 2.5f;  // seconds
    CaptureSize video_size;
    std::uint32_t fps = 60;
    float hold = 5.0f;  // seconds per scene
    std::uint32_t crf = 17;
    bool hide_decorations = true;
    VideoEncoder encoder = VideoEncoder::Auto;
    CaptureMode mode = CaptureMode::Both;
};

}  // namespace drelvane::capture
