/*
 * Turns the capture options into a window configuration, with the mode choosing the size and the
 * visibility.
 */
#include "capture_window.h"

namespace drelvane {

core::engine::WindowConfig capture_window_config(const capture::CaptureOptions& options) {
    using capture::CaptureMode;
    core::engine::WindowConfig config;
    config.title = "Korvel Capture";
    config.frame_limit_mode = 1;
    config.fps_cap = static_cast<float>(options.fps);
    // Starts as the screenshot size, which Screenshots and UiScreens keep; the other modes replace
    // it below.
    capture::CaptureSize size = options.screenshot_size;
    switch (options.mode) {
        case CaptureMode::Video:
        case CaptureMode::Both:
            // Both records video as well, so a single window takes the video size for the two
            // jobs.
            size = options.video_size;
            break;
        case CaptureMode::Play:
            size = {1080, 1920};
            break;
        case CaptureMode::Screenshots:
        case CaptureMode::UiScreens:
            break;
    }
    config.width = size.width;
    config.height = size.height;
    config.visible = options.mode != CaptureMode::UiScreens;
    config.resizable = false;
    config.borderless = options.hide_decorations;
    // The frames are read back: a minimised or hidden window must not stall the capture.
    config.pause_when_hidden = false;
    return config;
}

}  // namespace drelvane
