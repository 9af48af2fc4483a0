#pragma once

#include <cstdint>
#include <string>

namespace core::engine {

// Settings of an engine's own window. A desktop-host child has no window of its own but passes
// one too, for its frame limit.
struct WindowConfig {
    std::string title = "Korvel";
    std::int32_t frame_limit_mode = 0;  // 0 automatic pacing, 1 capped at fps_cap
    float fps_cap = 0.0f;               // frames per second; read only when the mode is 1
    std::uint32_t width = 1280;         // initial inner size, physical pixels
    std::uint32_t height = 720;
    bool visible = true;  // false: created hidden and minimised
    bool resizable = true;
    bool borderless = false;
    // Nothing is drawn while the window cannot be seen (minimised, unmapped, no size). The
    // capture tool draws all the same: its frames are read back, not looked at.
    bool pause_when_hidden = true;
};

}  // namespace core::engine
