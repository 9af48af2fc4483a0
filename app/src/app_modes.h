#pragma once

#include "capture/capture_options.h"
#include "engine/engine.h"

namespace drelvane {

// The picker: the run loop with no capture. False when the engine failed.
bool run_picker_app(core::engine::Engine engine);
// The capture tool on top of the picker's run loop: its exit code, 1 unless the engine ended
// cleanly after the capture wrote everything.
int run_capture_app(core::engine::Engine engine, capture::CaptureOptions options);

}  // namespace drelvane
