#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "capture/capture_options.h"
#include "capture/encoder_choice.h"
#include "capture/screenshot_driver.h"
#include "capture/shot_host.h"
#include "capture/video_capture.h"
#include "capture/video_host.h"
#include "engine/engine_message.h"
#include "scenes/scene_kind.h"

namespace core::engine {
class Engine;
}  // namespace core::engine

namespace drelvane::capture {

// What the capture driver sees of the picker on each message.
struct PickerView {
    std::optional<std::uint64_t> apply_node;
    const std::unordered_map<std::uint64_t, SceneKind>& tile_kinds;
    std::uint64_t page_scene = 0;
    std::uint64_t current_scene = 0;
    bool startup_done = false;  // the start-up logo no longer covers the page
};

// How a capture run ended, readable after the engine that ran it is gone.
struct CaptureOutcome {
    bool finished = false;
    bool failed = false;  // some image or the video was not written
};

// The capture tool's driver on top of the picker's run loop: the screenshot sets of its mode,
// then, for the modes with video, the recording, then finished.
class CaptureState {
  public:
    explicit CaptureState(CaptureOptions options, EncoderProbe probe = system_encoder_probe(),
                          SinkOpener open_sink = nullptr);
    // Goes with the engine, after its threads: what the render thread wrote for shots that
    // were given up or cut short is removed then.
    ~CaptureState();
    CaptureState(const CaptureState&) = delete;
    CaptureState& operator=(const CaptureState&) = delete;

    void on_message(const core::engine::EngineMessage& message, core::engine::Engine& engine,
                    const PickerView& picker);
    // The same step on given hosts.
    void on_message(const core::engine::EngineMessage& message, ShotHost& shots, VideoHost& video,
                    CaptureClock::time_point now);

    bool finished() const { return outcome_->finished; }
    bool failed() const { return outcome_->failed; }
    // Shared, so the caller can read it once the state has gone with the engine.
    std::shared_ptr<const CaptureOutcome> outcome() const { return outcome_; }
    bool recording() const { return std::holds_alternative<std::unique_ptr<VideoCapture>>(phase_); }

  private:
    struct Finished {};

    void finish(bool failed);

    CaptureOptions options_;
    EncoderProbe probe_;
    SinkOpener open_sink_;
    std::variant<ScreenshotDriver, std::unique_ptr<VideoCapture>, Finished> phase_;
    std::shared_ptr<CaptureOutcome> outcome_ = std::make_shared<CaptureOutcome>();
    std::vector<std::filesystem::path> unkept_;  // renders of the screenshot phase not kept
};

// Runs the capture's step for one message and reports whether the capture has finished.
bool capture_step_finished(CaptureState& capture, const core::engine::EngineMessage& message,
                           core::engine::Engine& engine, const PickerView& picker);

}  // namespace drelvane::capture
