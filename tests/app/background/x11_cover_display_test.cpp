// The host's cover on an X server of the test's own, without a window manager: what the
// watch makes of windows mapped, unmapped, restacked and shaped over the host window, and
// what its report names: the class of the application inside a frame, however deep a window
// manager nests it.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "background/draw_gate.h"
#include "support/main_thread_hub.h"
#include "support/private_x_server.h"
// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/shape.h>

#include "background/linux/x11_cover.h"
#include "support/compositing_desktop.h"
#include "support/eventually.h"
#include "support/x11_test_window.h"

namespace drelvane::background {
namespace {

class CoveringClassDisplay : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(x_); }
    void TearDown() override {
        XDestroyWindow(d(), host_);
        XDestroyWindow(d(), frame_);
        XSync(d(), False);
    }

    Display* d() const { return x_.display(); }
    ::Window root() const { return DefaultRootWindow(d()); }

    ::Window mapped_child(::Window parent, int x, int y, unsigned width, unsigned height) {
        const ::Window w = XCreateSimpleWindow(d(), parent, x, y, width, height, 0, 0, 0);
        XMapWindow(d(), w);
        return w;
    }
    void name(::Window w, const char* cls) {
        char res_name[] = "nested";
        std::string res_class = cls;
        XClassHint hint{res_name, res_class.data()};
        XSetClassHint(d(), w, &hint);
    }

    korvel_test::PrivateXServer server_;
    korvel_test::XTestDisplay x_;
    ::Window host_ = 0;
    ::Window frame_ = 0;
};

// As kwin holds a client: frame, wrapper, client; the frame's decoration windows beside them
// have no class of their own.
TEST_F(CoveringClassDisplay, TheClientIsFoundDeeperThanOneLevelInsideItsFrame) {
    host_ = mapped_child(root(), 0, 0, 1920, 1080);
    frame_ = mapped_child(root(), 0, 0, 1920, 1080);
    mapped_child(frame_, 0, 0, 1920, 20);  // a title bar
    const ::Window wrapper = mapped_child(frame_, 0, 0, 1920, 1080);
    const ::Window inner = mapped_child(wrapper, 0, 0, 1920, 1080);
    const ::Window client = mapped_child(inner, 0, 0, 1920, 1080);
    name(client, "DeepClient");
    XSync(d(), False);
    EXPECT_EQ(covering_class(d(), root(), host_), std::optional<std::string>("DeepClient"));
}

// The watch on a connection of its own, as the host window's thread has it, fed with every
// event that connection gets; the test changes the stack on its own connection.
class CoverWatchDisplay : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_);
        watch_display_ = XOpenDisplay(nullptr);
        ASSERT_NE(watch_display_, nullptr);
        host_ = XCreateSimpleWindow(watch_display_, DefaultRootWindow(watch_display_), 0, 0, 1920,
                                    1080, 0, 0, 0);
        XSelectInput(watch_display_, host_, StructureNotifyMask);
        XSelectInput(watch_display_, DefaultRootWindow(watch_display_), SubstructureNotifyMask);
        XMapWindow(watch_display_, host_);
        watch_.emplace(watch_display_, DefaultRootWindow(watch_display_), host_, "screen");
        settle();
    }
    void TearDown() override {
        watch_.reset();
        if (watch_display_ != nullptr) {
            XCloseDisplay(watch_display_);
        }
    }

    Display* d() const { return x_.display(); }

    // What the watch makes of the stack once everything the test did has been reported.
    bool covered() {
        settle();
        return gate_.covered();
    }
    void settle() {
        XSync(d(), False);
        XSync(watch_display_, False);
        while (XPending(watch_display_) > 0) {
            XEvent event{};
            XNextEvent(watch_display_, &event);
            watch_->on_event(event);
        }
        watch_->update(hub_.hub(), gate_);
    }

    ::Window mapped(int x, int y, unsigned width, unsigned height, unsigned kind = InputOutput) {
        XSetWindowAttributes attributes{};
        const ::Window w = XCreateWindow(d(), DefaultRootWindow(d()), x, y, width, height, 0,
                                         kind == InputOutput ? CopyFromParent : 0, kind,
                                         CopyFromParent, 0, &attributes);
        XMapWindow(d(), w);
        return w;
    }
    // A window with an alpha channel, transparent all over (or of `pixel`, alpha in its top
    // byte), as an icon view's desktop is where the compositor paints the wallpaper.
    ::Window mapped_with_alpha(int x, int y, unsigned width, unsigned height,
                               unsigned long pixel = 0) {
        XVisualInfo visual{};
        if (XMatchVisualInfo(d(), DefaultScreen(d()), 32, TrueColor, &visual) == 0) {
            ADD_FAILURE() << "no 32-bit visual";
            return 0;
        }
        XSetWindowAttributes attributes{};
        attributes.colormap =
            XCreateColormap(d(), DefaultRootWindow(d()), visual.visual, AllocNone);
        attributes.background_pixel = pixel;
        const ::Window w =
            XCreateWindow(d(), DefaultRootWindow(d()), x, y, width, height, 0, 32, InputOutput,
                          visual.visual, CWColormap | CWBorderPixel | CWBackPixel, &attributes);
        XMapWindow(d(), w);
        return w;
    }
    // What the window says is opaque: x, y, width, height per rectangle.
    void say_opaque(::Window w, std::vector<long> rects) {
        XChangeProperty(d(), w, XInternAtom(d(), "_NET_WM_OPAQUE_REGION", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(rects.data()),
                        static_cast<int>(rects.size()));
    }
    // How opaque a compositor is to show the window (EWMH's _NET_WM_WINDOW_OPACITY); none
    // takes the property away.
    void say_opacity(::Window w, std::optional<unsigned long> opacity) {
        const Atom property = XInternAtom(d(), "_NET_WM_WINDOW_OPACITY", False);
        if (!opacity) {
            XDeleteProperty(d(), w, property);
            return;
        }
        const long value = static_cast<long>(*opacity);
        XChangeProperty(d(), w, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
    // Paints the whole window with `pixel`, as a client draws.
    void paint(::Window w, unsigned long pixel) {
        XSetWindowBackground(d(), w, pixel);
        XClearWindow(d(), w);
    }
    bool eventually_covered(bool wanted) {
        return korvel_test::eventually([&] { return covered() == wanted; },
                                       std::chrono::seconds(20));
    }

    void shape(::Window w, std::vector<XRectangle> rects) {
        XShapeCombineRectangles(d(), w, ShapeBounding, 0, 0, rects.data(),
                                static_cast<int>(rects.size()), ShapeSet, Unsorted);
    }

    korvel_test::PrivateXServer server_;
    korvel_test::XTestDisplay x_;
    Display* watch_display_ = nullptr;
    ::Window host_ = 0;
    korvel_test::MainThreadHub hub_;
    DrawGate gate_;
    std::optional<CoverWatch> watch_;
};

TEST_F(CoverWatchDisplay, WindowsOverTheHostCoverItTogetherAndOnlyWhileAboveAndMapped) {
    EXPECT_FALSE(covered());
    const ::Window left = mapped(0, 0, 960, 1080);
    EXPECT_FALSE(covered());
    const ::Window right = mapped(960, 0, 960, 1080);
    EXPECT_TRUE(covered());
    XUnmapWindow(d(), right);
    EXPECT_FALSE(covered());
    XMapWindow(d(), right);
    EXPECT_TRUE(covered());
    XLowerWindow(d(), left);  // below the host
    EXPECT_FALSE(covered());
    XRaiseWindow(d(), left);
    EXPECT_TRUE(covered());
    XMoveWindow(d(), right, 980, 0);
    EXPECT_FALSE(covered());
    XDestroyWindow(d(), left);
    EXPECT_FALSE(covered());
    // Input-only windows draw nothing.
    mapped(0, 0, 1920, 1080, InputOnly);
    EXPECT_FALSE(covered());
}

TEST_F(CoverWatchDisplay, AShapedWindowCoversWhereItsShapeIs) {
    const ::Window w = mapped(0, 0, 1920, 1080);
    EXPECT_TRUE(covered());
    // A hole in the middle.
    shape(w, {{0, 0, 1920, 500}, {0, 510, 1920, 570}});
    EXPECT_FALSE(covered());
    shape(w, {{0, 0, 1920, 500}, {0, 500, 1920, 580}});
    EXPECT_TRUE(covered());
}

// A compositor's overlay window is reported mapped over everything, but what shows in it is
// the stack below.
TEST_F(CoverWatchDisplay, TheCompositorsOverlayWindowCoversNothing) {
    const ::Window overlay = XCompositeGetOverlayWindow(d(), DefaultRootWindow(d()));
    ASSERT_NE(overlay, 0u);
    EXPECT_FALSE(covered());
    XCompositeReleaseOverlayWindow(d(), DefaultRootWindow(d()));
}

// A compositor blends a window with an alpha channel over what lies below it, and only while
// it runs; then only what the window says is opaque hides the host.
TEST_F(CoverWatchDisplay, AWindowWithAnAlphaChannelCoversOnlyWhileNoCompositorBlendsIt) {
    const std::vector<korvel_test::DesktopProgram> xcompmgr{{"xcompmgr", false, true, {}}};
    std::string missing;
    if (!korvel_test::CompositingDesktop::installed(xcompmgr, missing)) {
        GTEST_SKIP() << missing << " is not installed (tools/setup.sh installs it)";
    }
    const ::Window icons = mapped_with_alpha(0, 0, 1920, 1080);
    EXPECT_TRUE(covered());
    {
        korvel_test::CompositingDesktop compositor(xcompmgr, false);
        ASSERT_TRUE(compositor.ready());
        EXPECT_TRUE(eventually_covered(false));

        say_opaque(icons, {0, 0, 1920, 1080});
        EXPECT_TRUE(covered());
        say_opaque(icons, {0, 0, 1920, 540, 0, 540, 1000, 540});
        EXPECT_FALSE(covered());
        // An opaque window over it hides the host all the same.
        const ::Window full_screen = mapped(0, 0, 1920, 1080);
        EXPECT_TRUE(covered());
        XDestroyWindow(d(), full_screen);
        EXPECT_FALSE(covered());
        // A new window with an alpha channel that says it is opaque all over.
        const ::Window opaque = mapped_with_alpha(0, 0, 1920, 1080);
        say_opaque(opaque, {0, 0, 1920, 1080});
        EXPECT_TRUE(covered());
        XDestroyWindow(d(), opaque);
        EXPECT_FALSE(covered());
    }
    // The compositor ended: its pixels replace what lies below.
    EXPECT_TRUE(eventually_covered(true));
    // And started again.
    korvel_test::CompositingDesktop compositor(xcompmgr, false);
    ASSERT_TRUE(compositor.ready());
    EXPECT_TRUE(eventually_covered(false));
}

// A compositor blends a window of any depth by the opacity it is given, on the window itself
// or, inside a window manager's frame, on its client; the cover follows its changes.
TEST_F(CoverWatchDisplay, AWindowBlendedBelowFullOpacityCoversNothing) {
    const std::vector<korvel_test::DesktopProgram> xcompmgr{{"xcompmgr", false, true, {}}};
    std::string missing;
    if (!korvel_test::CompositingDesktop::installed(xcompmgr, missing)) {
        GTEST_SKIP() << missing << " is not installed (tools/setup.sh installs it)";
    }
    const ::Window terminal = mapped(0, 0, 1920, 1080);
    say_opacity(terminal, 0x99999999ul);
    // Nothing blends it yet.
    EXPECT_TRUE(covered());
    korvel_test::CompositingDesktop compositor(xcompmgr, false);
    ASSERT_TRUE(compositor.ready());
    EXPECT_TRUE(eventually_covered(false));
    say_opacity(terminal, 0xfffffffful);
    EXPECT_TRUE(covered());
    say_opacity(terminal, 0xfffffffeul);
    EXPECT_FALSE(covered());
    say_opacity(terminal, std::nullopt);
    EXPECT_TRUE(covered());
    XDestroyWindow(d(), terminal);
    EXPECT_FALSE(covered());

    // A frame around its client, as a window manager keeps it.
    const ::Window frame =
        XCreateSimpleWindow(d(), DefaultRootWindow(d()), 0, 0, 1920, 1080, 0, 0, 0);
    const ::Window client = XCreateSimpleWindow(d(), frame, 0, 20, 1920, 1060, 0, 0, 0);
    const Atom wm_state = XInternAtom(d(), "WM_STATE", False);
    const long normal[2] = {1, 0};
    XChangeProperty(d(), client, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(normal), 2);
    XMapWindow(d(), client);
    XMapWindow(d(), frame);
    EXPECT_TRUE(covered());
    say_opacity(client, 0x80000000ul);
    EXPECT_FALSE(covered());
    // Copied to the frame, the frame's own counts.
    say_opacity(frame, 0xfffffffful);
    EXPECT_TRUE(covered());
    say_opacity(frame, 0x80000000ul);
    EXPECT_FALSE(covered());
    XDestroyWindow(d(), frame);
}

// A window with an alpha channel that says nothing of where it is opaque is looked at: one that
// paints itself opaque over the host (a desktop's own wallpaper) hides it; the cover follows
// what it paints.
TEST_F(CoverWatchDisplay, AWindowWithAnAlphaChannelThatPaintsItselfOpaqueCovers) {
    const std::vector<korvel_test::DesktopProgram> xcompmgr{{"xcompmgr", false, true, {}}};
    std::string missing;
    if (!korvel_test::CompositingDesktop::installed(xcompmgr, missing)) {
        GTEST_SKIP() << missing << " is not installed (tools/setup.sh installs it)";
    }
    korvel_test::CompositingDesktop compositor(xcompmgr, false);
    ASSERT_TRUE(compositor.ready());
    const ::Window wallpaper = mapped_with_alpha(0, 0, 1920, 1080, 0xff336699);
    EXPECT_TRUE(eventually_covered(true));
    paint(wallpaper, 0);
    EXPECT_TRUE(eventually_covered(false));
    paint(wallpaper, 0xff336699);
    EXPECT_TRUE(eventually_covered(true));
    // See-through in a band down its left side only.
    const GC gc = XCreateGC(d(), wallpaper, 0, nullptr);
    XSetForeground(d(), gc, 0);
    XFillRectangle(d(), wallpaper, gc, 0, 0, 240, 1080);
    XFreeGC(d(), gc);
    EXPECT_TRUE(eventually_covered(false));
    // A transparent window over it leaves it hiding the host.
    paint(wallpaper, 0xff336699);
    const ::Window transparent = mapped_with_alpha(0, 0, 1920, 1080);
    EXPECT_TRUE(eventually_covered(true));
    XDestroyWindow(d(), transparent);
    // What it says wins over what it shows.
    say_opaque(wallpaper, {0, 0, 1920, 1000});
    EXPECT_TRUE(eventually_covered(false));
    say_opaque(wallpaper, {0, 0, 1920, 1080});
    EXPECT_TRUE(covered());
    XDeleteProperty(d(), wallpaper, XInternAtom(d(), "_NET_WM_OPAQUE_REGION", False));
    EXPECT_TRUE(covered());
    // Moved half off the host.
    XMoveWindow(d(), wallpaper, 960, 0);
    EXPECT_TRUE(eventually_covered(false));
    XMoveWindow(d(), wallpaper, 0, 0);
    EXPECT_TRUE(eventually_covered(true));
}

}  // namespace
}  // namespace drelvane::background
