#pragma once

#include "capture/capture_options.h"
#include "engine/engine.h"

namespace drelvane {

// The picker: the run loop with no capture.
void run_picker_app(core::engine::Engine engine);
// The capture tool on top of the picker's run loop.
void run_capture_app(core::engine::Engine engine, capture::CaptureOptions options);

}  // namespace drelvane
