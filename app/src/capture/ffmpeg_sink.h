#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "capture/capture_options.h"
#include "capture/encoder_choice.h"
#include "capture/ffmpeg_command.h"
#include "capture/frame_sink.h"
#include "platform/piped_child.h"

namespace drelvane::capture {

// How long the recording waits on ffmpeg at each point before it ends ffmpeg and fails.
struct FfmpegWaits {
    // ffmpeg taking none of a frame's bytes for this long has stalled.
    std::chrono::milliseconds input_stall = std::chrono::seconds(30);
    // From the end of its input to its exit.
    std::chrono::milliseconds exit = std::chrono::seconds(30);
    // The main thread's wait for the encoder thread once the last frame was offered.
    std::chrono::milliseconds finish = std::chrono::seconds(30);
};

// Frames written to a started program's standard input; finishing waits for its exit. A
// program that stalls or does not exit in time is ended (with its process group).
std::unique_ptr<FrameSink> piped_child_sink(core::platform::PipedChild child,
                                            FfmpegWaits waits = {});

// The options' ffmpeg started on `output` (build_ffmpeg_command); null when it cannot be
// started.
std::unique_ptr<FrameSink> open_ffmpeg_sink(const CaptureOptions& options, const FfmpegInput& input,
                                            const std::filesystem::path& output,
                                            const EncoderChoice& encoder, FfmpegWaits waits = {});

}  // namespace drelvane::capture
