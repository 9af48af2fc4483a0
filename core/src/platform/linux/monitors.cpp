#include "platform/monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace core::platform {

std::vector<MonitorInfo> list_monitors() {
    std::vector<MonitorInfo> monitors;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return monitors;
    }
    int event_base = 0;
    int error_base = 0;
    int count = 0;
    XRRMonitorInfo* found = nullptr;
    if (XRRQueryExtension(display, &event_base, &error_base)) {
        found = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    }
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = found[i];
        MonitorInfo info;
        if (char* name = XGetAtomName(display, m.name)) {
            info.name = name;
            XFree(name);
        }
        info.left = m.x;
        info.top = m.y;
        info.right = m.x + m.width;
        info.bottom = m.y + m.height;
        if (m.primary) {
            monitors.insert(monitors.begin(), std::move(info));
        } else {
            monitors.push_back(std::move(info));
        }
    }
    if (found != nullptr) {
        XRRFreeMonitors(found);
    }
    XCloseDisplay(display);
    return monitors;
}

}  // namespace core::platform
