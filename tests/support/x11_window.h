#pragma once

// A plain X11 window for tests and benches that need a Vulkan surface.
#ifndef _WIN32

#include "platform/window_handle_source.h"

#include <string>

namespace korvel_test {

// A plain mapped X11 window, enough for a Vulkan surface.
class X11Window final : public core::platform::WindowHandleSource {
  public:
    X11Window(unsigned width, unsigned height);
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    bool ok() const { return display_ != nullptr; }
    // Resizes the window and waits for the server to have done it.
    void resize(unsigned width, unsigned height);

    core::platform::NativeHandle window_handle() const override;
    core::platform::NativeHandle display_handle() const override;
    std::string debug_text() const override { return "test window"; }
    double scale_factor() const override { return 1.0; }

  private:
    void* display_ = nullptr;  // Display*, kept out of this header (Xlib's macros)
    unsigned long window_ = 0;
};

}  // namespace korvel_test

#endif
