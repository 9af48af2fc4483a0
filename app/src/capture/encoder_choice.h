#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "capture/capture_options.h"

namespace drelvane::capture {

// The encoder a recording uses: h264_vaapi on a render node, else libx264.
struct EncoderChoice {
    std::optional<std::filesystem::path> vaapi_device;
};

// "h264_vaapi" or "libx264".
std::string_view encoder_name(const EncoderChoice& choice);

// What the choice looks at: the device variable, which paths exist, and the encoder list the
// ffmpeg program prints (none when it cannot be run).
struct EncoderProbe {
    std::optional<std::filesystem::path> device_variable;  // DRELVANE_VAAPI_DEVICE
    std::function<bool(const std::filesystem::path&)> exists;
    std::function<std::optional<std::string>(const std::string& ffmpeg)> list_encoders;
};

// This machine: the environment, the file system, and the ffmpeg program itself.
EncoderProbe system_encoder_probe();

// libx264 unless the options ask for VAAPI and both a render node and ffmpeg's h264_vaapi are
// there; each fallback from VAAPI logs why.
EncoderChoice choose_encoder(const CaptureOptions& options, const EncoderProbe& probe);

}  // namespace drelvane::capture
