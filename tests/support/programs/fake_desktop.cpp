// A desktop's icon window for tests of the host window on X11: a root-sized window of the
// desktop type that is shaped to its icons, so that what lies below it shows everywhere else,
// as a desktop without a picture of its own would be. It lowers itself to the bottom of the
// stack as a window manager would place it, paints its icons white and stays until its
// standard input ends.
//
// The icons: squares of kIcon pixels at (kIcon / 2, kIcon / 2 + i * 2 * kIcon) for i < 3.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kIcon = 64;
constexpr int kIcons = 3;

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("fake desktop: no display\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const unsigned width = static_cast<unsigned>(DisplayWidth(display, screen));
    const unsigned height = static_cast<unsigned>(DisplayHeight(display, screen));

    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display, screen);
    attributes.override_redirect = True;
    attributes.event_mask = ExposureMask;
    const Window window =
        XCreateWindow(display, root, 0, 0, width, height, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    char name[] = "fake-desktop";
    char cls[] = "FakeDesktop";
    XClassHint hint{name, cls};
    XSetClassHint(display, window, &hint);
    XStoreName(display, window, "Desktop Icons");
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);

    XRectangle icons[kIcons];
    for (int i = 0; i < kIcons; ++i) {
        icons[i] =
            XRectangle{static_cast<short>(kIcon / 2), static_cast<short>(kIcon / 2 + i * 2 * kIcon),
                       static_cast<unsigned short>(kIcon), static_cast<unsigned short>(kIcon)};
    }
    XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, icons, kIcons, ShapeSet,
                            Unsorted);
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, icons, kIcons, ShapeSet, Unsorted);
    XMapWindow(display, window);
    XLowerWindow(display, window);
    XSync(display, False);
    std::puts("ready");
    std::fflush(stdout);

    // Until the test closes our input; the icons paint themselves with the background.
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        pollfd polled[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(polled, 2, -1) < 0) {
            break;
        }
        if (polled[1].revents != 0) {
            char byte = 0;
            if (read(STDIN_FILENO, &byte, 1) <= 0) {
                break;
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
