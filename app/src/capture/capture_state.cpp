#include "capture/capture_state.h"

namespace drelvane::capture {

void CaptureState::on_message(const core::engine::EngineMessage&, core::engine::Engine&,
                              const PickerView&) {}

bool capture_step_finished(CaptureState& capture, const core::engine::EngineMessage& message,
                           core::engine::Engine& engine, const PickerView& picker) {
    capture.on_message(message, engine, picker);
    return capture.finished();
}

}  // namespace drelvane::capture
