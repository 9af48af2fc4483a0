#include "background/desktop_display.h"

#include <X11/Xlib.h>
#include <fmt/format.h>

#include <string_view>

namespace drelvane::background {

core::util::Result<void> check_desktop_display() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const std::string_view name = XDisplayName(nullptr);
        if (name.empty()) {
            return core::util::Error::text("cannot open the X display: DISPLAY is not set");
        }
        return core::util::Error::text(fmt::format("cannot open the X display \"{}\"", name));
    }
    XCloseDisplay(display);
    return core::util::Ok();
}

}  // namespace drelvane::background
