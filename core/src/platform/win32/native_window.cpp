/*
 * A window counts as usable while its handle is nonzero and IsWindow recognises it.
 */
#include "platform/native_window.h"

#include <windows.h>

namespace core::platform {

bool native_window_usable(std::uintptr_t window, std::uintptr_t) {
    return window != 0 && IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
}

}  // namespace core::platform
