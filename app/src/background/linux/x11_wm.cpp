/*
 * Finds out which window manager runs and talks to it through window properties and one client
 * message. running_window_manager fills a WindowManager from the check window, and the three
 * predicates after it judge that copy without asking the server again. The remaining functions
 * list the managed windows, prepare windows for the manager to read, or ask it to restack one. The
 * manager decides what becomes of such hints and requests, and no result of them is reported here.
 */
#include "background/linux/x11_wm.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <utility>

#include "background/linux/x11_desktop.h"
#include "background/linux/x11_host_names.h"

namespace drelvane::background {

namespace {

// Gives a value only for a property that holds exactly one window; a property of another type
// arrives with a count of 0 and is refused.
std::optional<unsigned long> window_property(Display* display, Window window, Atom property) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &actual, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<unsigned long> value;
    if (actual == XA_WINDOW && format == 32 && count == 1) {
        value = *reinterpret_cast<const unsigned long*>(data);
    }
    XFree(data);
    return value;
}

// The length counts 32-bit units, so 64 of them read at most 256 bytes and a longer text is cut
// there. A missing property gives nothing, while one of another type gives an empty text.
std::optional<std::string> utf8_property(Display* display, Window window, const char* name) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
                           XInternAtom(display, "UTF8_STRING", False), &actual, &format, &count,
                           &after, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return text;
}

bool has_named_property(Display* display, Window window, const char* name) {
    // With True no new atom is made: a name nobody has interned gives None, and then no window can
    // carry such a property.
    const Atom property = XInternAtom(display, name, True);
    return property != None && has_property(display, window, property);
}

}  // namespace

std::optional<WindowManager> running_window_manager(Display* display, Window root) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // The root names the check window, and that window must name itself in the same property. A
    // missing answer from it differs from `holder` as well, so it also means no manager.
    const auto holder = window_property(display, root, check);
    // A check window left behind by a manager that ended does not name itself.
    if (!holder || window_property(display, *holder, check) != holder) {
        return std::nullopt;
    }
    WindowManager found;
    if (auto name = utf8_property(display, *holder, "_NET_WM_NAME")) {
        found.name = std::move(*name);
    }
    // Forks rename themselves ("Mutter (Muffin)", "GNOME Shell") but keep the version
    // property of the code they share.
    found.mutter_based = has_named_property(display, *holder, "_MUTTER_VERSION");
    found.enlightenment = has_named_property(display, *holder, "ENLIGHTENMENT_VERSION");
    return found;
}

bool puts_unmanaged_on_top(const WindowManager& window_manager) {
    // Marco names itself "Metacity (Marco)", carries _MARCO_VERSION, and stacks as the others
    // do not.
    return window_manager.mutter_based || window_manager.name == "Metacity" ||
           window_manager.name == "KWin";
}

bool paints_own_desktop(const WindowManager& window_manager) {
    return window_manager.enlightenment;
}

// Searches within the name, so that "Mutter (Muffin)" matches as well as "Muffin".
bool paints_desktops_in_map_order(const WindowManager& window_manager) {
    // Cinnamon's manager, in the shell and on its own.
    return window_manager.name.find("Muffin") != std::string::npos;
}

std::vector<Window> stacked_clients(Display* display, Window root) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> clients;
    // Reads up to 4096 windows. The list runs bottom to top, so a longer one would lose its
    // topmost entries.
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False),
                           0, 4096, False, XA_WINDOW, &actual, &format, &count, &after,
                           &data) != Success ||
        data == nullptr) {
        return clients;
    }
    if (actual == XA_WINDOW && format == 32) {
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        clients.assign(windows, windows + count);
    }
    XFree(data);
    return clients;
}

Window create_restack_nudge(Display* display, Window root, int x, int y) {
    XSetWindowAttributes attributes{};
    // Without override-redirect the manager gets to handle the window's mapping, which is what
    // makes it restack.
    attributes.override_redirect = False;
    const Window nudge = XCreateWindow(display, root, x, y, 1, 1, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect, &attributes);
    // Nothing to paint and nothing to press.
    XShapeCombineRectangles(display, nudge, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    // Zero rectangles set an empty region; removing the shape instead would give back the full 1
    // by 1 window.
    XShapeCombineRectangles(display, nudge, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XClassHint hint{};
    // XClassHint takes pointers to writable text, so local strings lend theirs until XSetClassHint
    // has copied them into the property. With this class is_host_window holds for the nudge too.
    std::string res_name = "drelvane";
    std::string res_class = kHostClass;
    hint.res_name = res_name.data();
    hint.res_class = res_class.data();
    XSetClassHint(display, nudge, &hint);
    XStoreName(display, nudge, kHostTitle);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(display, nudge, &hints);
    // A dock is neither focused on map nor listed; a user time of 0 asks for no focus as well.
    const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, nudge, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    // Xlib expects data of format 32 as longs, whatever their size, so an int here would be read
    // past its end on 64-bit Linux.
    const long never = 0;
    XChangeProperty(display, nudge, XInternAtom(display, "_NET_WM_USER_TIME", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&never), 1);
    // Setting the property directly works because the window is not mapped yet; for a mapped one
    // EWMH wants a client message to the root.
    const Atom states[] = {
        XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
        XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False),
    };
    XChangeProperty(display, nudge, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(states), 2);
    return nudge;
}

void request_lowest(Display* display, Window root, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_RESTACK_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: obeyed, not second-guessed
    // Below without a sibling means the bottom of the stack.
    event.xclient.data.l[1] = None;
    event.xclient.data.l[2] = Below;
    // The message goes to the root, not to `window`: with these masks it reaches the manager,
    // which holds the root's substructure redirection.
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void set_desktop_hints(Display* display, Window window, int x, int y, int width, int height) {
    XSizeHints size{};
    // Equal minimum and maximum sizes tell the manager that the window cannot be resized.
    size.flags = USPosition | USSize | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    size.width = size.min_width = size.max_width = width;
    size.height = size.min_height = size.max_height = height;
    XSetWMNormalHints(display, window, &size);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(display, window, &hints);
    // EWMH's value for a window on every desktop. It fits a 64-bit long as a positive number, and
    // Xlib sends its low 32 bits.
    const long all_desktops = 0xFFFFFFFF;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&all_desktops), 1);
    const Atom states[] = {
        XInternAtom(display, "_NET_WM_STATE_BELOW", False),
        XInternAtom(display, "_NET_WM_STATE_STICKY", False),
        XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
        XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False),
    };
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(states), 4);
}

}  // namespace drelvane::background
