#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "capture/capture_options.h"
#include "capture/encoder_choice.h"
#include "capture/ffmpeg_command.h"
#include "capture/ffmpeg_sink.h"
#include "capture/frame_sink.h"
#include "capture/video_host.h"
#include "capture/video_pipeline.h"
#include "engine/engine_message.h"
#include "scenes/scene_kind.h"

namespace drelvane::capture {

using CaptureClock = std::chrono::steady_clock;

// The scenes in recording order: the options' list as given, or all of them in picker order.
std::vector<SceneKind> video_scene_list(const CaptureOptions& options);

// Output frames each scene is shown for: max(1, round(max(fps, 1) x hold)).
std::uint64_t frames_per_scene(std::uint32_t fps, float hold);

// How many output frames a frame captured `elapsed` seconds into a scene's recording stands
// for: the frames due by then (one at 0) that were not emitted yet, at most what the scene
// has left. 0 means the frame is not needed.
std::uint64_t frames_owed(double elapsed, std::uint32_t fps, std::uint64_t emitted,
                          std::uint64_t per_scene);

// Opens the encoder's sink for a recording (called on the encoder thread).
using SinkOpener = std::function<std::unique_ptr<FrameSink>(
    const CaptureOptions&, const FfmpegInput&, const std::filesystem::path&, const EncoderChoice&)>;

// The recorder of the video phase: shows each scene in turn, lets it settle, and sends the
// captured frames, each held for the output frames it stands for, to the encoder threads.
class VideoCapture {
  public:
    // How long a shown scene runs before its frames count.
    static constexpr std::chrono::milliseconds kSettle{350};

    // Without `open_sink`, the options' ffmpeg, waited on as `waits` says.
    explicit VideoCapture(CaptureOptions options, EncoderProbe probe = system_encoder_probe(),
                          SinkOpener open_sink = nullptr, FfmpegWaits waits = {});
    // A recording that did not finish is ended and its file removed; the previous video stays.
    ~VideoCapture();
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    // FramePresented and CaptureFrame drive the recording; Shutdown interrupts it; other
    // messages are ignored.
    void on_message(const core::engine::EngineMessage& message, VideoHost& host,
                    CaptureClock::time_point now);

    void enable_frame_capture(VideoHost& host);
    void show_scene(VideoHost& host, CaptureClock::time_point now);
    void advance(VideoHost& host, CaptureClock::time_point now);
    // Ends the recording: drains and stops the encoder threads, reports, and shuts down.
    void finish(VideoHost& host);
    // Ends a recording cut short (the engine is going down): the encoder is abandoned, so
    // ffmpeg is ended instead of completing a video of what was recorded so far, its file is
    // removed (the previous video stays), and the video counts as failed.
    void interrupt();

    bool finished() const { return finished_; }
    // The video was not written whole: the run must end with a failure.
    bool failed() const { return failed_; }
    std::uint64_t total_emitted() const { return total_emitted_; }
    std::uint64_t saturations() const { return saturations_; }
    const std::vector<SceneKind>& scenes() const { return scenes_; }
    std::uint64_t index() const { return index_; }

  private:
    void on_frame(const core::engine::msg::CaptureFrame& frame, VideoHost& host,
                  CaptureClock::time_point now);
    void ensure_recording(VideoHost& host, CaptureClock::time_point now);
    void start_pipeline(const core::engine::msg::CaptureFrame& frame);
    // Puts the recording under the video's name, or removes it when it is not whole.
    void settle_file();

    CaptureOptions options_;
    EncoderProbe probe_;
    SinkOpener open_sink_;
    FfmpegWaits waits_;
    std::vector<SceneKind> scenes_;
    std::uint64_t index_ = 0;
    std::optional<std::uint64_t> shown_scene_;  // engine scene id
    std::optional<CaptureClock::time_point> shown_at_;
    std::optional<CaptureClock::time_point> recording_from_;
    std::uint64_t frames_per_scene_ = 1;
    std::uint64_t emitted_in_scene_ = 0;
    std::uint64_t total_emitted_ = 0;
    std::uint64_t frames_sent_ = 0;
    std::uint64_t saturations_ = 0;
    bool frame_capture_on_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_size_;
    std::optional<VideoPipeline> pipeline_;
    bool pipeline_started_ = false;
    // ffmpeg writes here, beside the video, which this replaces only once ffmpeg succeeded.
    std::filesystem::path partial_path_;
};

}  // namespace drelvane::capture
