#include "platform/monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <optional>
#include <string>

namespace core::platform {

namespace {

// None when the server has no RandR 1.5 (the first with monitors) or its answer failed; then
// the older ways are asked. An empty list is the server's own answer: no monitor is on.
std::optional<std::vector<MonitorInfo>> randr_monitors(Display* display) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base) ||
        !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
        return std::nullopt;
    }
    int count = -1;
    XRRMonitorInfo* found = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    if (count < 0) {
        return std::nullopt;
    }
    std::vector<MonitorInfo> monitors;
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
    return monitors;
}

// One per head of a Xinerama screen (several X screens joined, as servers without RandR
// do it); none when it is not active.
std::vector<MonitorInfo> xinerama_monitors(Display* display) {
    std::vector<MonitorInfo> monitors;
    int event_base = 0;
    int error_base = 0;
    if (!XineramaQueryExtension(display, &event_base, &error_base) || !XineramaIsActive(display)) {
        return monitors;
    }
    int count = 0;
    XineramaScreenInfo* heads = XineramaQueryScreens(display, &count);
    for (int i = 0; i < count; ++i) {
        const XineramaScreenInfo& head = heads[i];
        monitors.push_back({kXineramaMonitorPrefix + std::to_string(head.screen_number), head.x_org,
                            head.y_org, head.x_org + head.width, head.y_org + head.height});
    }
    if (heads != nullptr) {
        XFree(heads);
    }
    return monitors;
}

}  // namespace

std::vector<MonitorInfo> list_monitors() {
    std::vector<MonitorInfo> monitors;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return monitors;
    }
    if (auto randr = randr_monitors(display)) {
        monitors = std::move(*randr);
    } else {
        monitors = xinerama_monitors(display);
        if (monitors.empty()) {
            // Some VNC and remote-desktop servers know neither: the screen is the monitor.
            const int screen = DefaultScreen(display);
            monitors.push_back({kScreenMonitorName, 0, 0, DisplayWidth(display, screen),
                                DisplayHeight(display, screen)});
        }
    }
    XCloseDisplay(display);
    return monitors;
}

}  // namespace core::platform
