#pragma once

// The test's own connection to the X display, to find the windows of the program under test
// and to close them the way a window manager would.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvel_test {

struct XWindowInfo {
    ::Window id = 0;
    std::string title;
    int width = 0;
    int height = 0;
    bool viewable = false;
    std::optional<std::uint32_t> pid;  // _NET_WM_PID
};

class XTestDisplay {
  public:
    // Windows may vanish between listing and asking about them; the default handler would end
    // the process on the resulting BadWindow.
    XTestDisplay()
        : display_(XOpenDisplay(nullptr)),
          previous_handler_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
    ~XTestDisplay() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
        XSetErrorHandler(previous_handler_);
    }
    XTestDisplay(const XTestDisplay&) = delete;
    XTestDisplay& operator=(const XTestDisplay&) = delete;

    explicit operator bool() const { return display_ != nullptr; }
    Display* display() const { return display_; }

    std::optional<XWindowInfo> info(::Window id) const {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, id, &attributes) == 0) {
            return std::nullopt;
        }
        XWindowInfo out;
        out.id = id;
        out.width = attributes.width;
        out.height = attributes.height;
        out.viewable = attributes.map_state == IsViewable;
        out.title = title(id);
        out.pid = pid(id);
        return out;
    }

    // Every window below the root, depth first.
    std::vector<XWindowInfo> all_windows() const {
        std::vector<XWindowInfo> out;
        collect(DefaultRootWindow(display_), out);
        return out;
    }

    // Polls (for about twenty seconds at most) until a window passes `wanted`.
    std::optional<XWindowInfo> wait_for(
        const std::function<bool(const XWindowInfo&)>& wanted) const {
        for (int i = 0; i < 400; ++i) {
            for (const XWindowInfo& w : all_windows()) {
                if (wanted(w)) {
                    return w;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // What a window manager sends when the user clicks the close button.
    void request_close(::Window id) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, id, False, NoEventMask, &event);
        XFlush(display_);
    }

  private:
    void collect(::Window parent, std::vector<XWindowInfo>& out) const {
        ::Window root_return = 0;
        ::Window parent_return = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, parent, &root_return, &parent_return, &children, &count) == 0) {
            return;
        }
        for (unsigned int i = 0; i < count; ++i) {
            if (auto w = info(children[i])) {
                out.push_back(*w);
            }
            collect(children[i], out);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }

    std::string title(::Window id) const {
        const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        if (auto text = property_text(id, net_name, utf8)) {
            return *text;
        }
        char* name = nullptr;
        std::string out;
        if (XFetchName(display_, id, &name) != 0 && name != nullptr) {
            out = name;
            XFree(name);
        }
        return out;
    }

    std::optional<std::string> property_text(::Window id, Atom property, Atom type) const {
        Atom actual_type = 0;
        int actual_format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, id, property, 0, 1024, False, type, &actual_type,
                               &actual_format, &items, &remaining, &data) != Success ||
            data == nullptr) {
            return std::nullopt;
        }
        std::string text(reinterpret_cast<const char*>(data), items);
        XFree(data);
        return text;
    }

    std::optional<std::uint32_t> pid(::Window id) const {
        const Atom net_pid = XInternAtom(display_, "_NET_WM_PID", False);
        Atom actual_type = 0;
        int actual_format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, id, net_pid, 0, 1, False, XA_CARDINAL, &actual_type,
                               &actual_format, &items, &remaining, &data) != Success ||
            data == nullptr) {
            return std::nullopt;
        }
        std::optional<std::uint32_t> out;
        if (items == 1 && actual_format == 32) {
            // Format-32 properties come back as longs, whatever the width of long.
            out = static_cast<std::uint32_t>(*reinterpret_cast<const unsigned long*>(data));
        }
        XFree(data);
        return out;
    }

    Display* display_;
    XErrorHandler previous_handler_;
};

// Waits (`tries` times 50 ms at most) until a window manager frames a window of `x`'s. The
// probe's id comes from `x`'s connection, and a manager that lags behind still acts on that id
// after the probe is gone: keep `x` open as long as the manager runs, or the server hands the
// id to the next client and the manager unmaps and resizes that client's first window.
inline bool wait_framed(const XTestDisplay& x, int tries) {
    Display* d = x.display();
    const ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(d, probe);
    XSync(d, False);
    bool framed = false;
    for (int i = 0; i < tries && !framed; ++i) {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, probe, &root, &parent, &children, &count) != 0) {
            framed = parent != root;
            if (children != nullptr) {
                XFree(children);
            }
        }
        if (!framed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
    return framed;
}

}  // namespace korvel_test
