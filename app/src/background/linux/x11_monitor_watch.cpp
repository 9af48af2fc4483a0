/*
 * Tells whether an X event may have changed the monitors, and looks the host's monitor up again to
 * see whether its rectangle did.
 */
#include "background/linux/x11_monitor_watch.h"

#include <X11/extensions/Xrandr.h>

#include <utility>

#include "background/choose_monitor.h"
#include "platform/monitors.h"

namespace drelvane::background {

MonitorWatch::MonitorWatch(Display* display, Window root, std::optional<std::string> output,
                           const ScreenRect& monitor)
    : display_(display), root_(root), output_(std::move(output)), monitor_(monitor) {}

void MonitorWatch::select() {
    int error = 0;
    if (!XRRQueryExtension(display_, &randr_event_, &error)) {
        // Leaves the root's ConfigureNotify as the only sign of a change.
        randr_event_ = -1;
        return;
    }
    XRRSelectInput(display_, root_,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
}

bool MonitorWatch::is_change(XEvent& event) const {
    const bool root_configured = event.type == ConfigureNotify && event.xconfigure.window == root_;
    const bool randr = randr_event_ >= 0 && (event.type == randr_event_ + RRScreenChangeNotify ||
                                             event.type == randr_event_ + RRNotify);
    if (root_configured || randr) {
        XRRUpdateConfiguration(&event);  // Xlib's idea of the screen's size
        return true;
    }
    return false;
}

std::optional<ScreenRect> MonitorWatch::changed() {
    const auto found = choose_monitor(core::platform::list_monitors(), output_);
    // A missing monitor leaves `monitor_` as it was, so one that comes back with the same
    // rectangle reports no change.
    if (!found.ok()) {
        return std::nullopt;
    }
    const ScreenRect now{found->left, found->top, found->right, found->bottom};
    if (now == monitor_) {
        return std::nullopt;
    }
    // Stored before it is returned, so a second call without a further change gives nothing.
    monitor_ = now;
    return now;
}

}  // namespace drelvane::background
