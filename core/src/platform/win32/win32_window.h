/*
 * Defines the Win32 form of Window and the record it shares with the window procedure. The
 * procedure updates that record as messages arrive, while Win32Window reads it and starts its
 * release. The two end together, on the thread that made the window.
 */
#pragma once

#include "platform/win32/win32_loop_state.h"
#include "platform/window.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace core::platform {

// What the window procedure keeps per window; it lives exactly as long as the HWND.
struct Win32WindowData {
    explicit Win32WindowData(std::shared_ptr<Win32LoopState> loop_) : loop(std::move(loop_)) {}
    ~Win32WindowData();

    Win32WindowData(const Win32WindowData&) = delete;
    Win32WindowData& operator=(const Win32WindowData&) = delete;

    std::shared_ptr<Win32LoopState> loop;
    // Atomic because other threads may read it while the window's thread handles a DPI change.
    std::atomic<double> scale_factor{1.0};
    // Owned; destroyed with the record or when set_icon replaces it.
    HICON icon = nullptr;
    // True while a WM_MOUSELEAVE has been asked for.
    bool tracking_mouse = false;
    // First half of a surrogate pair, or 0 when none is waiting.
    wchar_t high_surrogate = 0;
    // The last theme read, kept to notice changes.
    std::optional<Theme> theme;
    std::unordered_map<std::uint32_t, POINT> touches;  // client position of each finger down
};

class Win32Window final : public Window {
  public:
    // On the loop's thread.
    static util::Result<std::shared_ptr<Win32Window>> create(std::shared_ptr<Win32LoopState> loop,
                                                             const WindowAttributes& attributes);
    ~Win32Window() override;

    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    std::uintptr_t window_handle() const override {
        return reinterpret_cast<std::uintptr_t>(hwnd_);
    }
    void* display_handle() const override { return instance_; }
    double scale_factor() const override { return data_->scale_factor.load(); }
    PhysicalSize inner_size() const override;
    std::optional<Theme> theme() const override;
    void request_redraw() override;
    void minimise() override;
    void set_icon(const WindowIcon& icon) override;

  private:
    Win32Window(HWND hwnd, HINSTANCE instance, Win32WindowData* data)
        : hwnd_(hwnd), instance_(instance), data_(data) {}

    HWND hwnd_;
    HINSTANCE instance_;
    Win32WindowData* data_;  // owned; handed to the window's thread when released elsewhere
};

LRESULT CALLBACK win32_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace core::platform
