#pragma once

#include <memory>
#include <string>

#include "platform/window_handle_source.h"

namespace core::platform {
class Window;
}

namespace core::engine {

// The engine's own window as the render thread sees it. Holding the window keeps the native
// window alive while a surface may still be built on it.
class EngineWindowSource final : public platform::WindowHandleSource {
  public:
    explicit EngineWindowSource(std::shared_ptr<platform::Window> window);

    platform::NativeHandle window_handle() const override;
    platform::NativeHandle display_handle() const override;
    std::string debug_text() const override;
    double scale_factor() const override;

    const std::shared_ptr<platform::Window>& window() const { return window_; }

  private:
    std::shared_ptr<platform::Window> window_;
};

}  // namespace core::engine
