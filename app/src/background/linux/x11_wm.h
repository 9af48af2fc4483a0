#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace drelvane::background {

// The name the running window manager gives itself (_NET_WM_NAME of its check window); none
// without an EWMH window manager.
std::optional<std::string> window_manager_name(Display* display, Window root);

// Whether the window manager of that name keeps override-redirect windows above every window
// it manages, in its stack and in what its compositor paints: there the host must be a managed
// window of the desktop type, which it keeps at the bottom.
bool puts_unmanaged_on_top(const std::string& window_manager);

// Asks the window manager to put the managed `window` at the bottom of its layer (below
// the icon view's desktop window, which shares that layer), as a pager would.
void request_lowest(Display* display, Window root, Window window);

// The hints that make `window`, of the desktop type, a fixed part of every workspace that
// takes no focus, placed at (x, y) with exactly its size.
void set_desktop_hints(Display* display, Window window, int x, int y, int width, int height);

}  // namespace drelvane::background
