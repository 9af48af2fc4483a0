#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

#include "background/input/pointer_position.h"

namespace drelvane::background {

// Follows the rectangle of the host's monitor, found again by its name (the primary monitor
// without one). RandR reports new modes and outputs; a monitor a client sets (xrandr
// --setmonitor) is reported by nothing but the root's ConfigureNotify, which needs
// StructureNotifyMask in the root's event mask; the caller owns that mask.
class MonitorWatch {
  public:
    MonitorWatch(Display* display, Window root, std::optional<std::string> output,
                 const ScreenRect& monitor);

    // Asks the server for RandR's change notifications.
    void select();
    // Whether the event may have changed the monitors.
    bool is_change(XEvent& event) const;
    // The monitor's rectangle when it differs from the last one seen. None when it stayed, and
    // while the monitor is missing: it is gone for a moment while it is set anew, and for
    // good only when it was unplugged, which ends the host anyway.
    std::optional<ScreenRect> changed();

  private:
    Display* display_;
    Window root_;
    std::optional<std::string> output_;
    ScreenRect monitor_;
    int randr_event_ = -1;
};

}  // namespace drelvane::background
