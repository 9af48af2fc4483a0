#pragma once

#include <filesystem>
#include <memory>

#include "capture/capture_options.h"
#include "capture/encoder_choice.h"
#include "capture/ffmpeg_command.h"
#include "capture/frame_sink.h"
#include "platform/piped_child.h"

namespace drelvane::capture {

// Frames written to a started program's standard input; finishing waits for its exit.
std::unique_ptr<FrameSink> piped_child_sink(core::platform::PipedChild child);

// The options' ffmpeg started on `output` (build_ffmpeg_command); null when it cannot be
// started.
std::unique_ptr<FrameSink> open_ffmpeg_sink(const CaptureOptions& options, const FfmpegInput& input,
                                            const std::filesystem::path& output,
                                            const EncoderChoice& encoder);

}  // namespace drelvane::capture
