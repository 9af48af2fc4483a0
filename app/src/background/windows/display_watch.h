#pragma once

#include <windows.h>

#include <functional>

namespace drelvane::background {

// A hidden top-level window of the calling thread that calls `changed` on every display
// change. The host window is a child of the shell's windows, and the display-change broadcast
// reaches top-level windows only. Lives on, and must be released on, the creating thread.
class DisplayChangeWatch {
  public:
    DisplayChangeWatch(HINSTANCE instance, std::function<void()> changed);
    ~DisplayChangeWatch();
    DisplayChangeWatch(const DisplayChangeWatch&) = delete;
    DisplayChangeWatch& operator=(const DisplayChangeWatch&) = delete;

    // None when the window could not be made; the host then keeps its first place.
    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    std::function<void()> changed_;
    HWND window_ = nullptr;
};

}  // namespace drelvane::background
