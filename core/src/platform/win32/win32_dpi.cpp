/*
 * Wraps the DPI calls of user32 that may be absent, each with an older call to fall back on. A
 * function is looked up by name, and a null result or a failed call leads to the fallback.
 */
#include "platform/win32/win32_dpi.h"

namespace core::platform {

namespace {

template <class Fn>
Fn user32_function(const char* name) {
    // Adds no reference to the module, so there is nothing to release.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) {
        return nullptr;
    }
    // Through void (*)() so the compiler accepts the conversion of the looked-up address.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

}  // namespace

void enable_per_monitor_dpi_awareness() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (auto set_context = user32_function<SetContext>("SetProcessDpiAwarenessContext")) {
        // Fails harmlessly when a manifest or an earlier call has already decided.
        if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE) {
            return;
        }
    }
    // Reached when the newer function is missing and also when it refused.
    SetProcessDPIAware();
}

UINT window_dpi(HWND hwnd) {
    using GetDpi = UINT(WINAPI*)(HWND);
    // Looked up once; a missing function is remembered as null too.
    static const GetDpi get_dpi = user32_function<GetDpi>("GetDpiForWindow");
    if (get_dpi != nullptr) {
        const UINT dpi = get_dpi(hwnd);
        // GetDpiForWindow returns 0 for an invalid window.
        if (dpi != 0) {
            return dpi;
        }
    }
    HDC dc = GetDC(hwnd);
    const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    if (dc != nullptr) {
        ReleaseDC(hwnd, dc);
    }
    // Without a usable device context the answer is 96, the unscaled DPI.
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

SIZE outer_size_for_client(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
    using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const Adjust adjust = user32_function<Adjust>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, width, height};
    if (adjust == nullptr || adjust(&rect, style, FALSE, ex_style, dpi) == FALSE) {
        AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    }
    // The frame grows outward from the client area, so left and top usually turn negative: -8 to
    // 808 is 816 wide for an 800 client. The FALSE above means no menu bar is counted.
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace core::platform
