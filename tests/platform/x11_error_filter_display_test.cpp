// A failed X request while the filter lives: logged on the platform target, and the process
// goes on, also once SDL's video driver came and went and put its own handler in and out.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/linux/x11_error_filter.h"
#include "support/log_capture.h"
// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

bool logged_x_error(korvel_test::TargetLogCapture& log, const std::string& kind) {
    for (const std::string& line : log.lines()) {
        if (line.find("X error " + kind) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A geometry asked of a window that never existed, and an image put at a depth the window
// does not have.
void fail_two_requests(Display* display) {
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    XGetGeometry(display, static_cast<::Window>(0x7ffffff0), &root, &x, &y, &width, &height,
                 &border, &depth);
    const ::Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 4, 4, 0, 0, 0);
    const int wrong_depth = DefaultDepth(display, DefaultScreen(display)) == 24 ? 16 : 24;
    static char pixels[4 * 4 * 4] = {};
    XImage* image =
        XCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                     static_cast<unsigned>(wrong_depth), ZPixmap, 0, pixels, 4, 4, 32, 0);
    if (image != nullptr) {
        XPutImage(display, window, DefaultGC(display, DefaultScreen(display)), image, 0, 0, 0, 0, 4,
                  4);
        image->data = nullptr;
        XDestroyImage(image);
    }
    XSync(display, False);
    XDestroyWindow(display, window);
    XSync(display, False);
}

TEST(X11ErrorFilter, FailedRequestsAreLoggedAndTheProcessGoesOn) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    }
    const core::platform::X11ErrorFilter filter;
    korvel_test::TargetLogCapture log("core::platform");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    fail_two_requests(display);
    EXPECT_TRUE(logged_x_error(log, "BadDrawable"));
    EXPECT_TRUE(logged_x_error(log, "BadMatch"));
    XCloseDisplay(display);
}

TEST(X11ErrorFilter, StillLogsAfterSdlsVideoDriverCameAndWent) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    }
    const core::platform::X11ErrorFilter outer;
    {
        // A second filter, as the event loop holds one: its end leaves the outer one in place.
        const core::platform::X11ErrorFilter inner;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        korvel_test::TargetLogCapture log("core::platform");
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        fail_two_requests(display);
        EXPECT_TRUE(logged_x_error(log, "BadMatch")) << "not through the filter under SDL's";
        XCloseDisplay(display);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    korvel_test::TargetLogCapture log("core::platform");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    fail_two_requests(display);
    EXPECT_TRUE(logged_x_error(log, "BadDrawable"));
    XCloseDisplay(display);
}

}  // namespace
