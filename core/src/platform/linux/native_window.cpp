#include "platform/native_window.h"

namespace core::platform {

// Xlib offers no cheap, error-free test of a window id, so only the handles' presence is
// checked; a destroyed window fails in the surface creation.
bool native_window_usable(std::uintptr_t window, std::uintptr_t display) {
    return window != 0 && display != 0;
}

}  // namespace core::platform
