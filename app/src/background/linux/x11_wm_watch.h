#pragma once

#include <X11/Xlib.h>

namespace drelvane::background {

// Tells when the screen's window manager may have changed: a new check window named on the
// root (_NET_SUPPORTING_WM_CHECK), or the WM_S<n> selection taken by another manager (--replace)
// or left by one that ended. The root's PropertyChangeMask must be selected; the caller owns
// the root's event mask.
class WindowManagerWatch {
  public:
    WindowManagerWatch(Display* display, Window root);

    // Asks the server for the selection's changes of owner.
    void select();
    // Whether the event may mean another window manager.
    bool is_change(const XEvent& event) const;

  private:
    Display* display_;
    Window root_;
    Atom check_;
    Atom manager_;
    Atom selection_;
    int fixes_event_ = -1;
};

}  // namespace drelvane::background
