/*
 * Runs a capture as phases held in one variant: a screenshot driver, then a video recorder, then
 * an empty finished state. Each message goes to the current phase, which is replaced when it
 * reports that it is done. The outcome is shared and gathers failures across phases. Paths of
 * renders that were not kept are taken from the driver before it is replaced, and the destructor
 * removes them.
 */
#include "capture/capture_state.h"

#include <system_error>
#include <utility>

#include "capture/engine_shot_host.h"
#include "capture/engine_video_host.h"
#include "capture/shot_plan.h"
#include "engine/engine.h"
#include "scenes/scene_spawn.h"
#include "util/log.h"

namespace drelvane::capture {

namespace {

constexpr const char* kTarget = "drelvane::capture";

ScreenshotDriver screenshot_driver(const CaptureOptions& options) {
    if (options.mode == CaptureMode::Play) {
        KLOG_INFO(kTarget, "Rendering Google Play asset pack (screenshots and video).");
    } else if (options.mode == CaptureMode::UiScreens) {
        KLOG_INFO(kTarget, "Rendering UI reference screens.");
    }
    return ScreenshotDriver(screenshot_plan(options), options.screenshot_warmup,
                            shots_without_alpha(options.mode));
}

}  // namespace

CaptureState::CaptureState(CaptureOptions options, EncoderProbe probe, SinkOpener open_sink)
    : options_(std::move(options)),
      probe_(std::move(probe)),
      open_sink_(std::move(open_sink)),
      phase_(screenshot_driver(options_)) {
    // Video mode has no screenshot phase, so the driver is swapped for a recorder before the first
    // message.
    if (options_.mode == CaptureMode::Video) {
        phase_ = std::make_unique<VideoCapture>(options_, probe_, open_sink_);
    }
}

CaptureState::~CaptureState() {
    // A run whose event loop ended without a Shutdown for it (the display went away, a handler
    // threw) still has its screenshot phase's renders with the driver.
    if (const auto* driver = std::get_if<ScreenshotDriver>(&phase_)) {
        unkept_ = driver->unkept_renders();
    }
    for (const std::filesystem::path& path : unkept_) {
        // The error code form does not throw for a file that is missing or cannot be removed,
        // which matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

void CaptureState::on_message(const core::engine::EngineMessage& message,
                              core::engine::Engine& engine, const PickerView& picker) {
    EngineShotHost shots(engine, spawn_scene, picker.page_scene, picker.startup_done);
    EngineVideoHost video(engine, spawn_scene);
    on_message(message, shots, video, CaptureClock::now());
}

void CaptureState::on_message(const core::engine::EngineMessage& message, ShotHost& shots,
                              VideoHost& video, CaptureClock::time_point now) {
    // A Shutdown after a finished run is no interruption and leaves the outcome alone. When cut
    // short, `failed` is set but `finished` stays false.
    if (message.is<core::engine::msg::Shutdown>() && !outcome_->finished) {
        // Cut short: what was written stays, the rest of the run counts as not done.
        if (auto* recorder = std::get_if<std::unique_ptr<VideoCapture>>(&phase_)) {
            (*recorder)->interrupt();
        } else if (auto* driver = std::get_if<ScreenshotDriver>(&phase_)) {
            unkept_ = driver->unkept_renders();
        }
        KLOG_ERROR(kTarget, "Capture interrupted before it finished.");
        phase_ = Finished{};
        outcome_->failed = true;
        return;
    }
    if (auto* driver = std::get_if<ScreenshotDriver>(&phase_)) {
        driver->on_message(message, shots, now);
        if (!driver->done()) {
            return;
        }
        KLOG_INFO(kTarget, "Screenshots finished.");
        // Taken now, because assigning phase_ below destroys the driver.
        unkept_ = driver->unkept_renders();
        if (driver->failed()) {
            KLOG_ERROR(kTarget, "{} images were not written.", driver->failed_shots());
            outcome_->failed = true;
        }
        if (options_.mode == CaptureMode::Both || options_.mode == CaptureMode::Play) {
            // The window gets its own size back before the recorder starts.
            shots.restore_window();
            auto recorder = std::make_unique<VideoCapture>(options_, probe_, open_sink_);
            recorder->enable_frame_capture(video);
            phase_ = std::move(recorder);
        } else {
            finish(false);
        }
        // The recorder first sees the next message, not the one that ended the screenshots.
        return;
    }
    if (auto* recorder = std::get_if<std::unique_ptr<VideoCapture>>(&phase_)) {
        (*recorder)->on_message(message, video, now);
        if ((*recorder)->finished()) {
            finish((*recorder)->failed());
        }
    }
}

// Keeps an earlier failure: missing images followed by a good video still count as failed. The
// flag comes by value since the first line destroys the recorder it was read from.
void CaptureState::finish(bool failed) {
    phase_ = Finished{};
    outcome_->finished = true;
    outcome_->failed = outcome_->failed || failed;
}

bool capture_step_finished(CaptureState& capture, const core::engine::EngineMessage& message,
                           core::engine::Engine& engine, const PickerView& picker) {
    capture.on_message(message, engine, picker);
    return capture.finished();
}

}  // namespace drelvane::capture
