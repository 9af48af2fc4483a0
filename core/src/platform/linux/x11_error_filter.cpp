#include "platform/linux/x11_error_filter.h"

#include "util/log.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>

namespace core::platform {

namespace {

constexpr const char* kTarget = "core::platform";

// Xlib keeps one handler per process; this is what it held before the first filter went in,
// none when that was Xlib's own, which ends the process.
XErrorHandler previous_handler = nullptr;
XIOErrorHandler previous_io_handler = nullptr;
int filters = 0;  // alive; the first installs, the last restores
std::atomic<bool> lost{false};

int filter_error(Display* display, XErrorEvent* error) {
    if (error->request_code == X_SendEvent && error->error_code == BadWindow) {
        return 0;
    }
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    KLOG_WARN(kTarget, "X error {} (code {}) on request {}.{}, resource 0x{:x}", text,
              static_cast<int>(error->error_code), static_cast<int>(error->request_code),
              static_cast<int>(error->minor_code), error->resourceid);
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

// Returning is allowed since libX11 1.7: the display's exit handler runs next.
int note_lost_connection(Display* display) {
    if (!lost.exchange(true)) {
        const char* name = DisplayString(display);
        KLOG_ERROR(kTarget, "display connection lost ({})",
                   name != nullptr && *name != '\0' ? name : "unnamed display");
    }
    return 0;
}

// In place of Xlib's exit(): the failed call returns, and every later call on this display
// returns at once.
void keep_running(Display*, void*) {}

}  // namespace

X11ErrorFilter::X11ErrorFilter() {
    if (filters++ > 0) {
        return;
    }
    // Setting none puts Xlib's own back, which the next call then returns: that one is never
    // chained to.
    const XErrorHandler before = XSetErrorHandler(nullptr);
    const XErrorHandler xlib_default = XSetErrorHandler(&filter_error);
    previous_handler = before == xlib_default ? nullptr : before;
    previous_io_handler = XSetIOErrorHandler(&note_lost_connection);
    lost = false;
}

X11ErrorFilter::~X11ErrorFilter() {
    if (--filters > 0) {
        return;
    }
    // Someone who replaced the filter since keeps their handler.
    XErrorHandler current = XSetErrorHandler(previous_handler);
    if (current != &filter_error) {
        XSetErrorHandler(current);
    }
    XIOErrorHandler current_io = XSetIOErrorHandler(previous_io_handler);
    if (current_io != &note_lost_connection) {
        XSetIOErrorHandler(current_io);
    }
    previous_handler = nullptr;
    previous_io_handler = nullptr;
}

void X11ErrorFilter::survive_loss_of(void* display) {
    if (display == nullptr) {
        return;
    }
    // A library that came later may have put its own handler in; the loss must still be seen.
    if (XIOErrorHandler current = XSetIOErrorHandler(&note_lost_connection);
        current != &note_lost_connection) {
        previous_io_handler = current;
    }
    XSetIOErrorExitHandler(static_cast<Display*>(display), &keep_running, nullptr);
}

bool X11ErrorFilter::connection_lost() {
    return lost.load();
}

}  // namespace core::platform
