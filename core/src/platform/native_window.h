#pragma once

#include <cstdint>

namespace core::platform {

// Whether a window handle (with its display, where the system has one) still names a window a
// surface can be made for. A stale or made-up handle would otherwise reach the driver, which
// may crash on it rather than fail.
bool native_window_usable(std::uintptr_t window, std::uintptr_t display);

}  // namespace core::platform
