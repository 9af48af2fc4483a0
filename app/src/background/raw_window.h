#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/window_handle_source.h"

namespace drelvane::background {

// The host window as the render thread sees it: the window's handle and its display (Windows:
// the module instance; X11: the Display* of a connection kept open for the surface). The
// handles stay valid while the host-window thread keeps the window.
class RawWindow final : public core::platform::WindowHandleSource {
  public:
    // `keep_alive` owns what the handles need for as long as a surface may use them (an X
    // connection of the render thread's own); released with the last copy of the record.
    RawWindow(core::platform::NativeHandle window, core::platform::NativeHandle display,
              std::shared_ptr<void> keep_alive = nullptr)
        : window_(window), display_(display), keep_alive_(std::move(keep_alive)) {}

    core::platform::NativeHandle window_handle() const override { return window_; }
    core::platform::NativeHandle display_handle() const override { return display_; }
    std::string debug_text() const override;
    double scale_factor() const override { return 1.0; }

  private:
    core::platform::NativeHandle window_;
    core::platform::NativeHandle display_;
    std::shared_ptr<void> keep_alive_;
};

}  // namespace drelvane::background
