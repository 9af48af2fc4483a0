#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace drelvane::background {

// The running EWMH window manager, as its check window describes it.
struct WindowManager {
    std::string name;            // _NET_WM_NAME
    bool mutter_based = false;   // _MUTTER_VERSION: mutter and its forks (muffin, GNOME Shell)
    bool enlightenment = false;  // ENLIGHTENMENT_VERSION
};

// None without an EWMH window manager.
std::optional<WindowManager> running_window_manager(Display* display, Window root);

// Whether the window manager keeps override-redirect windows above every window it manages,
// in its stack and in what its compositor paints: there the host must be a managed window of
// the desktop type, which it keeps at the bottom.
bool puts_unmanaged_on_top(const WindowManager& window_manager);

// Whether the window manager's compositor paints a desktop of its own (wallpaper, icons,
// shelves) below every window it shows, override-redirect ones too: no window can show
// through it, and the host can only stay hidden below it.
bool paints_own_desktop(const WindowManager& window_manager);

// Whether the manager's compositor paints desktop-type windows in the order they were mapped,
// not in stacking order, until something else makes it restack (muffin): a desktop window
// mapped after the icon view's covers the icons whatever the stack says.
bool paints_desktops_in_map_order(const WindowManager& window_manager);

// The managed windows, bottom to top, as the manager lists them; none without a list.
std::vector<Window> stacked_clients(Display* display, Window root);

// A managed window that shows nothing at (x, y), takes no focus and stays out of task bars
// and window switchers. Its arrival makes a map-order compositor restack every window it
// paints, desktop windows too, by the manager's stack. Not mapped yet.
Window create_restack_nudge(Display* display, Window root, int x, int y);

// Asks the window manager to put the managed `window` at the bottom of its layer (below
// the icon view's desktop window, which shares that layer), as a pager would.
void request_lowest(Display* display, Window root, Window window);

// The hints that make `window`, of the desktop type, a fixed part of every workspace that
// takes no focus, placed at (x, y) with exactly its size.
void set_desktop_hints(Display* display, Window window, int x, int y, int width, int height);

}  // namespace drelvane::background
