/*
 * Records a list of scenes into one video file by feeding captured frames to an ffmpeg pipeline.
 * FramePresented switches frame capture on and shows the first scene; each CaptureFrame then waits
 * out the settling time, is turned into a number of output slots and is offered to the pipeline.
 * When a scene has its slots, advance shows the next one or finishes. The encoder writes to a
 * partial file, which settle_file moves over the real one only on success. finish, interrupt and
 * the destructor are the three ways a recording ends.
 */
#include "capture/video_capture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "capture/ffmpeg_sink.h"
#include "capture/h264_level.h"
#include "capture/partial_file.h"
#include "platform/atomic_file.h"
#include "platform/path_text.h"
#include "util/log.h"
#include "util/saturating.h"

namespace drelvane::capture {

namespace {

constexpr const char* kTarget = "drelvane::capture";

using core::util::saturating_cast;
using core::util::TrySendStatus;

// A rate of 0 counts as 1, so that no scene length or slot count is computed from 0.
std::uint32_t rate(std::uint32_t fps) {
    return std::max<std::uint32_t>(fps, 1);
}

// Plain unsigned subtraction would wrap to a huge count when b is larger.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

std::filesystem::path video_path(const CaptureOptions& options) {
    return core::platform::path_from_utf8(options.output_dir) / "drelvanes.mp4";
}

double seconds(std::chrono::milliseconds wait) {
    return std::chrono::duration<double>(wait).count();
}

}  // namespace

std::vector<SceneKind> video_scene_list(const CaptureOptions& options) {
    if (!options.only.empty()) {
        return options.only;
    }
    const auto& order = picker_order();
    return {order.begin(), order.end()};
}

// 30 fps held for 2.5 s make 75 frames. A hold that rounds to 0, such as 0.01 s at 30 fps, still
// gives 1, so each scene needs at least one frame before it can end.
std::uint64_t frames_per_scene(std::uint32_t fps, float hold) {
    const double frames = std::round(static_cast<double>(rate(fps)) * static_cast<double>(hold));
    return std::max<std::uint64_t>(1, saturating_cast<std::uint64_t>(frames));
}

// How many output slots are due by now but not yet filled, never more than the scene has left. At
// 30 fps and 0.5 s, slot 15 has begun, so 16 are due; with 14 emitted, 2 are owed. At 0 s one is
// already owed, which lets the first frame through.
std::uint64_t frames_owed(double elapsed, std::uint32_t fps, std::uint64_t emitted,
                          std::uint64_t per_scene) {
    const auto due = saturating_cast<std::uint64_t>(std::floor(elapsed * rate(fps)));
    // Adding 1 to the largest value would wrap to 0 and owe nothing.
    const std::uint64_t due_count =
        due == std::numeric_limits<std::uint64_t>::max() ? due : due + 1;
    return std::min(minus_or_zero(due_count, emitted), minus_or_zero(per_scene, emitted));
}

// Without an opener the real ffmpeg sink is used; the lambda holds its own copy of the waits. The
// scene list is built from the member options_, as the parameter has been moved from by then.
VideoCapture::VideoCapture(CaptureOptions options, EncoderProbe probe, SinkOpener open_sink,
                           FfmpegWaits waits)
    : options_(std::move(options)),
      probe_(std::move(probe)),
      open_sink_(open_sink ? std::move(open_sink)
                           : SinkOpener([waits](const CaptureOptions& o, const FfmpegInput& input,
                                                const std::filesystem::path& output,
                                                const EncoderChoice& encoder) {
                                 return open_ffmpeg_sink(o, input, output, encoder, waits);
                             })),
      waits_(waits),
      scenes_(video_scene_list(options_)) {}

// A pipeline still present means that neither finish nor interrupt ran. failed_ is set before
// settle_file, so the partial file is removed instead of replacing the video.
VideoCapture::~VideoCapture() {
    if (!pipeline_) {
        return;
    }
    KLOG_ERROR(kTarget, "Video failed: the recording ended before its last frame.");
    pipeline_->abort();
    pipeline_->finish(waits_.finish);
    pipeline_.reset();
    failed_ = true;
    settle_file();
}

void VideoCapture::on_message(const core::engine::EngineMessage& message, VideoHost& host,
                              CaptureClock::time_point now) {
    // Everything after the end is ignored, so a Shutdown that follows finish cannot turn a
    // finished video into an interrupted one.
    if (finished_) {
        return;
    }
    if (message.is<core::engine::msg::Shutdown>()) {
        interrupt();
    } else if (message.is<core::engine::msg::FramePresented>()) {
        ensure_recording(host, now);
    } else if (const auto* frame = message.get_if<core::engine::msg::CaptureFrame>()) {
        on_frame(*frame, host, now);
    }
}

void VideoCapture::enable_frame_capture(VideoHost& host) {
    host.set_frame_capture(true);
    frame_capture_on_ = true;
    KLOG_INFO(kTarget, "Recording {}x{} @ {}fps, {} drelvanes, {:.1f}s each",
              options_.video_size.width, options_.video_size.height, options_.fps, scenes_.size(),
              options_.hold);
}

// Starts the scene's count afresh. recording_from_ stays empty until the scene has settled, so the
// settling time is not owed as video.
void VideoCapture::show_scene(VideoHost& host, CaptureClock::time_point now) {
    if (index_ >= scenes_.size()) {
        return;
    }
    const SceneKind kind = scenes_[static_cast<std::size_t>(index_)];
    shown_scene_ = host.show_scene(kind);
    shown_at_ = now;
    recording_from_.reset();
    emitted_in_scene_ = 0;
    frames_per_scene_ = frames_per_scene(options_.fps, options_.hold);
    KLOG_INFO(kTarget, "Video: drelvane {}/{} {}", index_ + 1, scenes_.size(), kind);
}

void VideoCapture::advance(VideoHost& host, CaptureClock::time_point now) {
    ++index_;
    shown_scene_.reset();
    shown_at_.reset();
    recording_from_.reset();
    emitted_in_scene_ = 0;
    if (index_ < scenes_.size()) {
        show_scene(host, now);
    } else {
        finish(host);
    }
}

// Runs for both message kinds, so it does not matter which comes first; once a scene is shown it
// does nothing.
void VideoCapture::ensure_recording(VideoHost& host, CaptureClock::time_point now) {
    if (!frame_capture_on_) {
        enable_frame_capture(host);
    }
    if (!shown_scene_) {
        if (index_ >= scenes_.size()) {
            finish(host);  // nothing to record
            return;
        }
        show_scene(host, now);
    }
}

void VideoCapture::on_frame(const core::engine::msg::CaptureFrame& frame, VideoHost& host,
                            CaptureClock::time_point now) {
    ensure_recording(host, now);
    // With an empty scene list, ensure_recording has just finished the video.
    if (finished_) {
        return;
    }
    const CaptureSize video = options_.video_size;
    const std::pair size{frame.width, frame.height};
    // The first frame fixes the size for the whole recording, because the encoder is started with
    // one input size. A first frame unlike the requested size is only scaled, but a later change
    // ends the video as failed.
    if (!frame_size_) {
        frame_size_ = size;
        if (frame.width != video.width || frame.height != video.height) {
            KLOG_WARN(kTarget,
                      "Window is {}x{} instead of {}x{}; frames will be scaled to match the "
                      "requested output.",
                      frame.width, frame.height, video.width, video.height);
        }
    } else if (*frame_size_ != size) {
        KLOG_ERROR(kTarget, "Capture size changed mid-recording, stopping.");
        failed_ = true;
        finish(host);
        return;
    }

    if (!shown_at_ || now - *shown_at_ < kSettle) {
        return;
    }
    // The first frame after settling starts the scene's clock and triggers the unlock pulse, so
    // the pulse falls at the start of the recorded part.
    if (!recording_from_) {
        host.pulse_unlock(*shown_scene_);
        recording_from_ = now;
    }
    const double elapsed = std::chrono::duration<double>(now - *recording_from_).count();
    const std::uint64_t owed =
        frames_owed(elapsed, options_.fps, emitted_in_scene_, frames_per_scene_);
    // Frames that come faster than the video rate are dropped here: at 60 presented frames a
    // second and 30 fps, about every second one.
    if (owed == 0) {
        return;
    }
    // One image fills at most 4 slots, so a long stall is spread over several images: with 10
    // owed, this frame takes 4 and the next finds at least 6.
    const auto hold = static_cast<std::uint32_t>(std::min<std::uint64_t>(owed, 4));

    if (!pipeline_started_) {
        start_pipeline(frame);
    }
    // Four bytes a pixel, widened first so that the product is computed in 64 bits.
    const std::uint64_t length = std::uint64_t{frame.width} * frame.height * 4;
    const TrySendStatus offered = pipeline_ ? pipeline_->offer(FrameItem{hold, length, frame.frame})
                                            : TrySendStatus::Disconnected;
    switch (offered) {
        case TrySendStatus::Sent:
            frames_sent_ += hold;
            emitted_in_scene_ += hold;
            total_emitted_ += hold;
            break;
        case TrySendStatus::Full:
            // The next frame taken is held for the slots this one missed.
            ++saturations_;
            break;
        case TrySendStatus::Disconnected:
            // ffmpeg is gone (or never started); a second one would write over the file.
            KLOG_ERROR(kTarget, "The encoder stopped taking frames; ending the video.");
            failed_ = true;
            finish(host);
            return;
    }
    // Checked after the send, so a scene ends only once the queue has taken all of its slots.
    if (emitted_in_scene_ >= frames_per_scene_) {
        advance(host, now);
    }
}

void VideoCapture::start_pipeline(const core::engine::msg::CaptureFrame& frame) {
    // Set before anything can fail and never cleared, so the pipeline is started at most once. It
    // also lets finish tell a video without frames from one whose encoder failed.
    pipeline_started_ = true;
    const std::filesystem::path path = video_path(options_);
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    remove_stale_partials(path.parent_path());
    partial_path_ = partial_path_for(path);  // ffmpeg picks its muxer by the name
    const EncoderChoice encoder = choose_encoder(options_, probe_);
    const FfmpegInput input{frame.width, frame.height, frame.bgra ? "bgra" : "rgba", frame.srgb};
    // The opener captures copies, not this object, so it does not depend on the recorder's members
    // when it is called.
    pipeline_ =
        VideoPipeline::start(frame.width, frame.height,
                             [open = open_sink_, options = options_, input, partial = partial_path_,
                              encoder] { return open(options, input, partial, encoder); });
    const CaptureSize video = options_.video_size;
    KLOG_INFO(kTarget, "Encoding {}x{} @ {}fps into {} (H.264 High {}, CRF {}, {}, bt709)",
              frame.width, frame.height, rate(options_.fps), core::platform::path_to_utf8(path),
              h264_level(video.width, video.height, rate(options_.fps)), options_.crf,
              encoder_name(encoder));
}

// The end on Shutdown: the pipeline is abandoned instead of being given waits_.finish to complete,
// and the host is not called.
void VideoCapture::interrupt() {
    if (finished_) {
        return;
    }
    finished_ = true;
    failed_ = true;
    if (pipeline_) {
        pipeline_->abandon();
        pipeline_.reset();
    }
    KLOG_ERROR(kTarget, "Video interrupted after {} frames; ffmpeg was ended unfinished.",
               total_emitted_);
    settle_file();
}

// Ends the pipeline first, then decides from its outcome whether the video failed, and only then
// settles the file. An empty outcome with a started pipeline means that the wait ran out or that
// there was no pipeline left to ask.
void VideoCapture::finish(VideoHost& host) {
    if (finished_) {
        return;
    }
    std::optional<EncoderOutcome> outcome;
    if (pipeline_) {
        outcome = pipeline_->finish(waits_.finish);
        pipeline_.reset();
    }
    if (saturations_ != 0) {
        KLOG_INFO(kTarget, "Encoder queue was saturated {} times; frames were held longer instead.",
                  saturations_);
    }
    frames_sent_ = 0;
    saturations_ = 0;
    finished_ = true;
    if (!pipeline_started_) {
        KLOG_ERROR(kTarget, "Video failed: no frame was recorded.");
        failed_ = true;
    } else if (!outcome) {
        KLOG_ERROR(kTarget, "Video failed: ffmpeg did not finish within {:g} s; it was ended.",
                   seconds(waits_.finish));
        failed_ = true;
    } else if (!outcome->sink_opened) {
        KLOG_ERROR(kTarget, "Video failed: ffmpeg could not be started.");
        failed_ = true;
    } else if (!outcome->ok()) {
        KLOG_ERROR(kTarget, "Video failed after {} frames: ffmpeg did not exit with 0.",
                   total_emitted_);
        failed_ = true;
    }
    // Must follow the checks above, since it acts on failed_. It can also set failed_ when the
    // move fails, so success is logged only afterwards.
    settle_file();
    if (!failed_) {
        KLOG_INFO(kTarget, "Video finished after {} frames.", total_emitted_);
    }
    host.set_frame_capture(false);
    host.shut_down();
}

// Needs the final value of failed_ and an encoder that has ended. An empty partial path means that
// no pipeline was started or that the file is already settled, which makes a second call harmless.
void VideoCapture::settle_file() {
    if (partial_path_.empty()) {
        return;
    }
    const std::filesystem::path video = video_path(options_);
    if (!failed_) {
        auto moved = core::platform::replace_file(partial_path_, video);
        if (moved.ok()) {
            partial_path_.clear();
            return;
        }
        KLOG_ERROR(kTarget, "Video failed: cannot put {} in place: {}",
                   core::platform::path_to_utf8(video), moved.error().description());
        // Falls through to the removal below, so a file that could not be moved is treated like
        // one from a failed encoding.
        failed_ = true;
    }
    std::error_code ec;
    // The error code keeps remove from throwing, which matters because the destructor also comes
    // through here.
    std::filesystem::remove(partial_path_, ec);
    partial_path_.clear();
    if (std::filesystem::exists(video, ec)) {
        KLOG_INFO(kTarget, "The previous {} is left as it was.",
                  core::platform::path_to_utf8(video));
    }
}

}  // namespace drelvane::capture
