#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "capture/capture_options.h"
#include "engine/engine_message.h"
#include "scene_kind.h"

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
};

// The capture tool's driver on top of the picker's run loop. Not built yet: it holds its
// options and never finishes.
class CaptureState {
  public:
    explicit CaptureState(CaptureOptions options) : options_(std::move(options)) {}

    void on_message(const core::engine::EngineMessage& message, core::engine::Engine& engine,
                    const PickerView& picker);
    bool finished() const { return false; }

  private:
    CaptureOptions options_;
};

// Runs the capture's step for one message and reports whether the capture has finished.
bool capture_step_finished(CaptureState& capture, const core::engine::EngineMessage& message,
                           core::engine::Engine& engine, const PickerView& picker);

}  // namespace drelvane::capture
