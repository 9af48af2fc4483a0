#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "background/input/pointer_position.h"

namespace drelvane::background {

// The atoms of the window-manager conventions the host window uses.
struct DesktopAtoms {
    Atom window_type = None;      // _NET_WM_WINDOW_TYPE
    Atom type_desktop = None;     // _NET_WM_WINDOW_TYPE_DESKTOP
    Atom type_normal = None;      // _NET_WM_WINDOW_TYPE_NORMAL
    Atom client_stacking = None;  // _NET_CLIENT_LIST_STACKING
    Atom name = None;             // _NET_WM_NAME
    Atom utf8 = None;             // UTF8_STRING
    Atom pid = None;              // _NET_WM_PID
    Atom bypass = None;           // _NET_WM_BYPASS_COMPOSITOR

    static DesktopAtoms intern(Display* display);
};

// Whether `window` is one of this program's host windows (by its class).
bool is_host_window(Display* display, Window window);

// Whether `window` carries `property`, of any type.
bool has_property(Display* display, Window window, Atom property);

// The window's children, bottom to top; none when it cannot be asked.
std::vector<Window> children_of(Display* display, Window window);

// Whether the window, or a window one level inside it (a window manager's frame holds the
// client), says it is of the desktop type.
bool is_desktop_type(Display* display, const DesktopAtoms& atoms, Window window);

// The child of the root that holds the desktop's icon window over `monitor`: the topmost
// desktop-type window that is none of this program's host windows and covers the whole
// monitor (an icon view may keep one window per monitor). None when the desktop has none
// there.
Window find_icon_window(Display* display, const DesktopAtoms& atoms, Window root,
                        const ScreenRect& monitor);

// The child of the root that holds `window` (a window manager's frame, or itself).
Window top_level_of(Display* display, Window root, Window window);

// The child of the root a pointer at (x, y) sees when `hit` (what the server named) draws
// nothing: the topmost viewable window below it at that point that is not input-only. `hit`
// itself when it draws; None when nothing below it does.
Window drawn_child_at(Display* display, Window root, Window hit, int x, int y);

// Whether `window` sits directly below `above` among the root's children (at the very bottom
// when `above` is None), not counting other host windows in between.
bool stacked_below(Display* display, Window root, Window window, Window above);

// Puts `window` directly below `icons`, or at the bottom of the stack without an icon window.
void stack_below_icons(Display* display, Window window, Window icons);

}  // namespace drelvane::background
