/*
 * Opens a connection to the default X server, puts one mapped window on it and hands out both as
 * native handles. When no connection can be opened, display_ stays null, every later call to the
 * server is skipped, and ok() lets the caller find out.
 */
#include "support/x11_window.h"

#ifndef _WIN32

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace korvel_test {

namespace {

Display* as_display(void* display) {
    return static_cast<Display*>(display);
}

// An X server without -noreset starts over when its last client leaves, and refuses
// connections while it does; the next test then meets that gap.
Display* open_display() {
    // Fifty tries, 50 ms apart, give the server about 2.5 seconds before null is returned.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) {
            return display;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

}  // namespace

X11Window::X11Window(unsigned width, unsigned height) : display_(open_display()) {
    if (display_ != nullptr) {
        Display* display = as_display(display_);
        window_ =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
        XMapWindow(display, window_);
        // Xlib buffers requests; the sync sends them and waits until the server has handled them,
        // so the window exists before its handle is passed on.
        XSync(display, False);
    }
}

X11Window::~X11Window() {
    if (display_ != nullptr) {
        // The window goes first, since destroying it needs the open connection.
        XDestroyWindow(as_display(display_), window_);
        XCloseDisplay(as_display(display_));
    }
}

void X11Window::resize(unsigned width, unsigned height) {
    if (display_ != nullptr) {
        XResizeWindow(as_display(display_), window_, width, height);
        XSync(as_display(display_), False);
    }
}

core::platform::NativeHandle X11Window::window_handle() const {
    return window_;
}

core::platform::NativeHandle X11Window::display_handle() const {
    return reinterpret_cast<core::platform::NativeHandle>(display_);
}

}  // namespace korvel_test

#endif
