#include "platform/linux/x11_error_filter.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace core::platform {

namespace {

// Xlib keeps one handler per process; this is what it held before the filter went in.
XErrorHandler previous_handler = nullptr;

int filter_error(Display* display, XErrorEvent* error) {
    if (error->request_code == X_SendEvent && error->error_code == BadWindow) {
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

X11ErrorFilter::X11ErrorFilter() {
    previous_handler = XSetErrorHandler(&filter_error);
}

X11ErrorFilter::~X11ErrorFilter() {
    // Someone who replaced the filter since keeps their handler.
    XErrorHandler current = XSetErrorHandler(previous_handler);
    if (current != &filter_error) {
        XSetErrorHandler(current);
    }
    previous_handler = nullptr;
}

}  // namespace core::platform
