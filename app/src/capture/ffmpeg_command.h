#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_options.h"
#include "capture/encoder_choice.h"
#include "platform/piped_child.h"

namespace drelvane::capture {

// The raw frames ffmpeg is given: their size, byte order ("bgra" or "rgba") and whether
// their values are sRGB-encoded, which the screenshots' are not.
struct FfmpegInput {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string_view pixel_format = "rgba";
    bool decode_srgb = false;
};

// ffmpeg's arguments (UTF-8) for encoding raw frames from its standard input into `output`
// at the options' video size and rate, scaling when the frames have another size.
std::vector<std::string> ffmpeg_arguments(const CaptureOptions& options, const FfmpegInput& input,
                                          const std::filesystem::path& output,
                                          const EncoderChoice& encoder);

// Starts the options' ffmpeg program with those arguments and a pipe as its standard input;
// none (and the reason logged) when it cannot be started.
std::optional<core::platform::PipedChild> build_ffmpeg_command(const CaptureOptions& options,
                                                               const FfmpegInput& input,
                                                               const std::filesystem::path& output,
                                                               const EncoderChoice& encoder);

}  // namespace drelvane::capture
