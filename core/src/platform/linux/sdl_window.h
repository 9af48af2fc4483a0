#pragma once

#include "platform/linux/sdl_context.h"
#include "platform/window.h"

#include <SDL.h>

#include <atomic>
#include <memory>

namespace core::platform {

class SdlWindow final : public Window {
  public:
    // On the loop's thread.
    static util::Result<std::shared_ptr<SdlWindow>> create(std::shared_ptr<SdlContext> context,
                                                           const WindowAttributes& attributes);
    ~SdlWindow() override;

    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    std::uintptr_t window_handle() const override { return x11_window_; }
    void* display_handle() const override { return x11_display_; }
    double scale_factor() const override { return scale_factor_.load(); }
    PhysicalSize inner_size() const override;
    std::optional<Theme> theme() const override { return std::nullopt; }
    void request_redraw() override;
    void minimise() override;
    void set_icon(const WindowIcon& icon) override;

    // For the loop.
    Uint32 id() const { return id_; }
    // Physical pixels per SDL window coordinate (above 1 only where SDL scales, as Wayland).
    double pixels_per_point() const;
    // Takes the pending redraw request, true when there was one.
    bool take_redraw_request() { return redraw_requested_.exchange(false); }
    void mark_for_redraw() { redraw_requested_ = true; }
    // SDL's own view: iconified by the window manager.
    bool minimised() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }
    // Recomputes the scale factor; true when it changed.
    bool update_scale_factor();

  private:
    SdlWindow(std::shared_ptr<SdlContext> context, SDL_Window* window);
    double compute_scale_factor() const;

    std::shared_ptr<SdlContext> context_;
    SDL_Window* window_;
    Uint32 id_;
    std::uintptr_t x11_window_ = 0;
    void* x11_display_ = nullptr;
    std::atomic<double> scale_factor_{1.0};
    std::atomic<bool> redraw_requested_{false};
};

}  // namespace core::platform
