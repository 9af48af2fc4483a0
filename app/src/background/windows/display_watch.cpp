/*
 * Turns the display-change broadcast into a call of `changed_`, by way of a zero-sized window that
 * is never shown. The constructor passes `this` to the window, the procedure stores it there and
 * finds it again for each change, and the destructor takes it away first. Calls arrive only while
 * the creating thread dispatches messages.
 */
#include "background/windows/display_watch.h"

#include <utility>

namespace drelvane::background {

namespace {

constexpr const wchar_t* kWatchClass = L"KorvelDrelvaneDisplayWatch";

}  // namespace

DisplayChangeWatch::DisplayChangeWatch(HINSTANCE instance, std::function<void()> changed)
    : changed_(std::move(changed)) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &DisplayChangeWatch::procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWatchClass;
    ::RegisterClassW(&window_class);  // a second watch finds it registered
    // Not a message-only window: those are left out of broadcasts.
    window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kWatchClass, L"", WS_POPUP, 0,
                                0, 0, 0, nullptr, nullptr, instance, this);
}

DisplayChangeWatch::~DisplayChangeWatch() {
    if (window_ != nullptr) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

LRESULT CALLBACK DisplayChangeWatch::procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
    // Stored during creation, then passed on to DefWindowProcW, whose result lets the creation
    // continue.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_DISPLAYCHANGE) {
        // Null before WM_NCCREATE has stored the pointer and after the destructor has cleared it.
        if (auto* watch =
                reinterpret_cast<DisplayChangeWatch*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
            watch->changed_();
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace drelvane::background
