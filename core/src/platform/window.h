#pragma once

#include "platform/window_event.h"
#include "platform/window_icon.h"

#include <cstdint>
#include <optional>
#include <string>

namespace core::platform {

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// How a window is created.
struct WindowAttributes {
    std::string title;
    std::uint32_t width = 1280;  // inner size, physical pixels
    std::uint32_t height = 720;
    bool resizable = true;
    bool visible = true;
    bool borderless = false;
    std::optional<WindowIcon> icon;
};

// A native top-level window owned by an EventLoop. Use it on the loop's thread; the handles
// and scale_factor may be read from any thread (the render thread makes its surface from
// them). The native window is destroyed with the last reference.
class Window {
  public:
    virtual ~Window() = default;

    // X11: the Window id; Win32: the HWND. 0 when the video driver has no native window
    // (SDL's dummy driver).
    virtual std::uintptr_t window_handle() const = 0;
    // X11: the Display*; Win32: the HINSTANCE of the module that owns the window class.
    virtual void* display_handle() const = 0;
    // Physical pixels per logical pixel.
    virtual double scale_factor() const = 0;
    virtual PhysicalSize inner_size() const = 0;
    // The desktop theme as the window system reports it; empty when it reports none.
    virtual std::optional<Theme> theme() const = 0;

    // A RedrawRequested event follows soon; several requests before it give one event.
    virtual void request_redraw() = 0;
    virtual void minimise() = 0;
    virtual void set_icon(const WindowIcon& icon) = 0;
};

}  // namespace core::platform
