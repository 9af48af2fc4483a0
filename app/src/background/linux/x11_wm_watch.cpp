#include "background/linux/x11_wm_watch.h"

#include <X11/extensions/Xfixes.h>

#include <string>

namespace drelvane::background {

WindowManagerWatch::WindowManagerWatch(Display* display, Window root)
    : display_(display),
      root_(root),
      check_(XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False)),
      manager_(XInternAtom(display, "MANAGER", False)),
      selection_(
          XInternAtom(display, ("WM_S" + std::to_string(DefaultScreen(display))).c_str(), False)) {}

void WindowManagerWatch::select() {
    int error = 0;
    int major = 1;
    int minor = 0;
    // The version is asked first: the server answers no other request before it.
    if (!XFixesQueryExtension(display_, &fixes_event_, &error) ||
        !XFixesQueryVersion(display_, &major, &minor)) {
        // A manager that sets no check window is then seen only when it announces itself.
        fixes_event_ = -1;
        return;
    }
    XFixesSelectSelectionInput(display_, root_, selection_,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
}

bool WindowManagerWatch::is_change(const XEvent& event) const {
    if (event.type == PropertyNotify) {
        return event.xproperty.window == root_ && event.xproperty.atom == check_;
    }
    if (fixes_event_ >= 0 && event.type == fixes_event_ + XFixesSelectionNotify) {
        return reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection == selection_;
    }
    // A manager that takes the selection says so to the root's listeners (ICCCM's MANAGER).
    if (event.type == ClientMessage && event.xclient.window == root_ &&
        event.xclient.format == 32) {
        return event.xclient.message_type == manager_ &&
               static_cast<Atom>(event.xclient.data.l[1]) == selection_;
    }
    return false;
}

}  // namespace drelvane::background
