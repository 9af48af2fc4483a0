/*
 * Reads the root's stack of windows from the X server and puts the host window at its place in it.
 * No answer is kept: each call asks the server anew, so two calls in a row may see different
 * stacks. The searches rest on the bottom-to-top order of children_of and walk it backwards where
 * the topmost match counts. What find_icon_window returns is a child of the root, as stacked_below
 * and stack_below_icons need.
 */
#include "background/linux/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>
#include <vector>

#include "background/linux/x11_host_names.h"

namespace drelvane::background {

namespace {

// The property is a list of types, so the desktop type counts at whatever position it has among
// the first 16.
bool has_type(Display* display, const DesktopAtoms& atoms, Window window) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atoms.window_type, 0, 16, False, XA_ATOM, &actual,
                           &format, &count, &after, &data) != Success ||
        data == nullptr) {
        return false;
    }
    bool desktop = false;
    if (actual == XA_ATOM && format == 32) {
        // Xlib hands out items of format 32 as longs, 8 bytes each on 64-bit Linux, so the array
        // is read as Atom and not as a 32-bit integer.
        const auto* types = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            desktop = desktop || types[i] == atoms.type_desktop;
        }
    }
    XFree(data);
    return desktop;
}

}  // namespace

bool is_host_window(Display* display, Window window) {
    XClassHint hint{};
    // Zero means no class could be read, and the window counts as foreign. Otherwise both strings
    // belong to the caller, so the name is freed too though only the class is compared.
    if (XGetClassHint(display, window, &hint) == 0) {
        return false;
    }
    const bool host = hint.res_class != nullptr && std::strcmp(hint.res_class, kHostClass) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return host;
}

bool has_property(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // A length of 0 fetches no contents: the type alone tells, as it stays None for a property the
    // window lacks. Xlib may still allocate a buffer, hence the free below.
    const bool found = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                          &type, &format, &items, &remaining, &data) == Success &&
                       type != None;
    if (data != nullptr) {
        XFree(data);
    }
    return found;
}

std::vector<Window> children_of(Display* display, Window window) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> list;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 &&
        children != nullptr) {
        list.assign(children, children + count);  // bottom to top
        XFree(children);
    }
    return list;
}

DesktopAtoms DesktopAtoms::intern(Display* display) {
    DesktopAtoms atoms;
    atoms.window_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    atoms.type_desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    atoms.type_normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    atoms.client_stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    atoms.name = XInternAtom(display, "_NET_WM_NAME", False);
    atoms.utf8 = XInternAtom(display, "UTF8_STRING", False);
    atoms.pid = XInternAtom(display, "_NET_WM_PID", False);
    atoms.bypass = XInternAtom(display, "_NET_WM_BYPASS_COMPOSITOR", False);
    return atoms;
}

bool is_desktop_type(Display* display, const DesktopAtoms& atoms, Window window) {
    if (has_type(display, atoms, window)) {
        return true;
    }
    for (Window child : children_of(display, window)) {
        if (has_type(display, atoms, child)) {
            return true;
        }
    }
    return false;
}

Window find_icon_window(Display* display, const DesktopAtoms& atoms, Window root,
                        const ScreenRect& monitor) {
    const std::vector<Window> children = children_of(display, root);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, *it, &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        // An icon tool may map a small desktop window per icon (idesk): those stay above the
        // host, wherever it is, and so do their captions.
        const int border = 2 * attributes.border_width;
        // The position is the outer corner while width and height leave out the border, so both
        // sides are added: at x 1920, a width of 1918 with a border of 1 reaches 1920 + 1918 + 2 =
        // 3840 and covers a monitor that ends there.
        const bool covers = attributes.x <= monitor.left &&
                            attributes.x + attributes.width + border >= monitor.right &&
                            attributes.y <= monitor.top &&
                            attributes.y + attributes.height + border >= monitor.bottom;
        if (covers && !is_host_window(display, *it) && is_desktop_type(display, atoms, *it)) {
            return *it;
        }
    }
    return None;
}

Window top_level_of(Display* display, Window root, Window window) {
    // Climbs one parent per pass: for a client in a frame the first pass finds the frame, the
    // second finds the root as its parent and returns the frame. A window more than 16 levels down
    // gives None.
    for (int depth = 0; depth < 16; ++depth) {
        Window found_root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &found_root, &parent, &children, &count) == 0) {
            return None;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root || parent == None) {
            return window;
        }
        window = parent;
    }
    return None;
}

Window drawn_child_at(Display* display, Window root, Window hit, int x, int y) {
    const std::vector<Window> children = children_of(display, root);
    auto it = children.rbegin();
    // When `hit` is not a child of the root this runs to the end, and the result is None.
    while (it != children.rend() && *it != hit) {
        ++it;
    }
    for (; it != children.rend(); ++it) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, *it, &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        const int border = 2 * attributes.border_width;
        const bool inside = attributes.x <= x && x < attributes.x + attributes.width + border &&
                            attributes.y <= y && y < attributes.y + attributes.height + border;
        if (inside && attributes.c_class != InputOnly) {
            return *it;
        }
    }
    return None;
}

bool stacked_below(Display* display, Window root, Window window, Window above) {
    const std::vector<Window> children = children_of(display, root);
    std::size_t at = 0;
    while (at < children.size() && children[at] != window) {
        ++at;
    }
    // A client inside a frame is not in this list; its top-level window has to be passed instead.
    if (at == children.size()) {
        return false;
    }
    // Other host windows (one per monitor) may sit in between: they are at their place too.
    if (above == None) {
        for (std::size_t i = 0; i < at; ++i) {
            if (!is_host_window(display, children[i])) {
                return false;
            }
        }
        return true;
    }
    // The first window above that is not a host decides: in the stack host A, host B, icons, A
    // counts as directly below the icons, but a panel between B and the icons makes it false.
    for (std::size_t i = at + 1; i < children.size(); ++i) {
        if (!is_host_window(display, children[i])) {
            return children[i] == above;
        }
    }
    return false;
}

void stack_below_icons(Display* display, Window window, Window icons) {
    if (icons == None) {
        XLowerWindow(display, window);
        return;
    }
    // The server refuses a sibling with another parent, so `icons` must be the root's child and
    // not a client inside it.
    XWindowChanges changes{};
    changes.sibling = icons;
    changes.stack_mode = Below;
    XConfigureWindow(display, window, CWSibling | CWStackMode, &changes);
}

}  // namespace drelvane::background
