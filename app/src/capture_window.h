#pragma once

#include "capture/capture_options.h"
#include "engine/window_config.h"

namespace drelvane {

// The capture tool's window: never resizable, paced at the capture frame rate, sized by the
// mode (portrait 1080 x 1920 for the store pack), hidden for the reference screens.
core::engine::WindowConfig capture_window_config(const capture::CaptureOptions& options);

}  // namespace drelvane
