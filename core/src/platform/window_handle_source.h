#pragma once

#include <cstdint>
#include <string>

namespace core::platform {

// Native window and display handles are carried as integers: an HWND and HINSTANCE are
// pointers, an X11 window is an XID. The surface code casts them back.
using NativeHandle = std::uintptr_t;

// Whatever the render thread can build a Vulkan surface for: the engine's own window or the
// desktop host's window. Shared across threads, so every operation is const.
class WindowHandleSource {
  public:
    virtual ~WindowHandleSource() = default;

    virtual NativeHandle window_handle() const = 0;
    virtual NativeHandle display_handle() const = 0;
    virtual std::string debug_text() const = 0;
    virtual double scale_factor() const = 0;
};

}  // namespace core::platform
