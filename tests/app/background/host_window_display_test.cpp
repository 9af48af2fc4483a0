#include "background/host_window.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/io.h"
#include "platform/monitors.h"
#include "platform/run_program.h"
#include "platform/thread.h"
#include "settings.h"
#include "support/log_capture.h"
#include "support/main_thread_hub.h"
#include "support/private_x_server.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/eventually.h"
#include "support/fake_desktop.h"
#include "support/real_desktop.h"

namespace drelvane::background {
namespace {

using namespace std::chrono_literals;
using core::engine::EngineMessage;
namespace msg = core::engine::msg;

// The host window on an X server of its own, over the fake desktop's icon window, driven
// through the same messages the engine gets.
class HostWindowDisplay : public testing::Test {
  protected:
    HostWindowDisplay() : x_() {}

    void SetUp() override {
        core::platform::init_exe_path();  // the host reads the settings file
        monitors_ = core::platform::list_monitors();
        ASSERT_FALSE(monitors_.empty());
        ASSERT_TRUE(x_);
    }
    void TearDown() override {
        stop();
        store_settings(Settings{});
    }

    void start(std::optional<std::string> output) {
        thread_ = core::platform::Thread::spawn("host-window", [this, output] {
            result_ = run_host_window(output, hub_.shared(), control_);
        });
    }
    void stop() {
        control_.request_end();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // The next main-thread message that is not a Resize (the window's own size reports).
    template <class Kind>
    std::optional<Kind> next(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto message = hub_.next(50ms);
            if (!message) {
                continue;
            }
            if (const auto* kind = std::get_if<Kind>(&message->value)) {
                return *kind;
            }
            others_.push_back(std::move(*message));
        }
        return std::nullopt;
    }

    // Pointer messages that reach the main thread within `limit`.
    std::vector<msg::Pointer> pointers(std::chrono::milliseconds limit) {
        std::vector<msg::Pointer> seen;
        while (auto pointer = next<msg::Pointer>(limit)) {
            seen.push_back(*pointer);
        }
        return seen;
    }

    static void xdotool(std::vector<std::filesystem::path> args) {
        auto ran = core::platform::run_program("xdotool", args);
        ASSERT_TRUE(ran.ok() && ran->exit_code == 0);
    }
    static void xrandr(std::vector<std::filesystem::path> args) {
        auto ran = core::platform::run_program("xrandr", args);
        ASSERT_TRUE(ran.ok() && ran->exit_code == 0) << (ran.ok() ? ran->standard_error : "");
    }

    // Zero when none is shown; then what the server holds and what the host said go with the
    // failure, so that a rare miss under load says where the window went.
    ::Window host_window() const {
        const auto found = x_.wait_for([](const korvel_test::XWindowInfo& w) {
            return w.viewable && w.title == "Korvel Drelvane";
        });
        if (found) {
            return found->id;
        }
        // The host's lines first, and no untitled window a manager keeps unmapped: a report
        // shown cut short still holds what matters.
        std::ostringstream seen;
        seen << "\nthe host said:";
        for (const std::string& line : host_log_.lines()) {
            seen << "\n  " << line;
        }
        seen << "\nthe server holds:";
        for (const korvel_test::XWindowInfo& w : x_.all_windows()) {
            if (w.title.empty() && !w.viewable) {
                continue;
            }
            seen << "\n  " << std::hex << std::showbase << w.id << std::dec << " \"" << w.title
                 << "\" " << w.width << "x" << w.height
                 << (w.viewable ? " viewable" : " not viewable");
        }
        ADD_FAILURE() << "no host window shown" << seen.str();
        return 0;
    }

    // The root's children, bottom to top.
    std::vector<::Window> stack() const {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(x_.display(), DefaultRootWindow(x_.display()), &root, &parent, &children,
                   &count);
        std::vector<::Window> out(children, children + count);
        XFree(children);
        return out;
    }
    bool directly_below(::Window window, ::Window above) const {
        for (int i = 0; i < 200; ++i) {
            const auto order = stack();
            for (std::size_t at = 0; at + 1 < order.size(); ++at) {
                if (order[at] == window && order[at + 1] == above) {
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    korvel_test::PrivateXServer server_;  // first: everything after it connects to it
    std::vector<core::platform::MonitorInfo> monitors_;
    korvel_test::XTestDisplay x_;
    korvel_test::TargetLogCapture host_log_{"drelvane::background::linux"};
    korvel_test::MainThreadHub hub_;
    HostWindowControl control_;
    core::platform::Thread thread_;
    core::util::Result<void> result_ = core::util::Ok();
    std::vector<EngineMessage> others_;
};

TEST_F(HostWindowDisplay, AnUnknownMonitorIsAnErrorBeforeAnyWindow) {
    start("NO-SUCH-MONITOR");
    thread_.join();
    ASSERT_FALSE(result_.ok());
    EXPECT_EQ(result_.error().description(), "no monitor named NO-SUCH-MONITOR");
    EXPECT_TRUE(hub_.take().empty());
}

// The host's second connection fails where its first did not: here for want of descriptors,
// the limit set to where one connection opens and a second does not.
TEST_F(HostWindowDisplay, ASecondConnectionThatCannotOpenIsAnErrorBeforeAnyWindow) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    bool limited = false;
    for (rlim_t room = 1; room <= 4 && !limited; ++room) {
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(lowest_free) + room;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        Display* first = XOpenDisplay(nullptr);
        if (first == nullptr) {
            continue;
        }
        Display* second = XOpenDisplay(nullptr);
        if (second != nullptr) {
            XCloseDisplay(second);
            XCloseDisplay(first);
            break;
        }
        XCloseDisplay(first);
        limited = true;
        result_ = run_host_window(std::nullopt, hub_.shared(), control_);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    if (!limited) {
        GTEST_SKIP() << "no descriptor limit lets one connection open and not a second";
    }
    ASSERT_FALSE(result_.ok());
    EXPECT_EQ(result_.error().description(), "cannot open the X display");
    EXPECT_TRUE(hub_.take().empty());
}

TEST_F(HostWindowDisplay, TheWindowCoversTheMonitorJustBelowTheIconsAndStaysThere) {
    korvel_test::FakeDesktop desktop;
    start(monitors_.front().name);
    ASSERT_TRUE(next<msg::Init>());
    ASSERT_TRUE(next<msg::Execute>());
    const ::Window host = host_window();
    ASSERT_NE(host, 0u);

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(x_.display(), host, &attributes), 0);
    const auto& monitor = monitors_.front();
    EXPECT_EQ(attributes.x, monitor.left);
    EXPECT_EQ(attributes.y, monitor.top);
    EXPECT_EQ(attributes.width, monitor.right - monitor.left);
    EXPECT_EQ(attributes.height, monitor.bottom - monitor.top);
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(x_.display(), host, &hint), 0);
    EXPECT_STREQ(hint.res_class, "KorvelDrelvaneBackground");
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_TRUE(directly_below(host, desktop.window()));

    // The desktop raised to the top (as a careless shell might): the host follows it.
    XRaiseWindow(x_.display(), desktop.window());
    XSync(x_.display(), False);
    EXPECT_TRUE(directly_below(host, desktop.window()));

    stop();
    ASSERT_TRUE(result_.ok());
    XSync(x_.display(), False);
    EXPECT_FALSE(XGetWindowAttributes(x_.display(), host, &attributes) != 0 &&
                 attributes.map_state == IsViewable);
}

TEST_F(HostWindowDisplay, PressesOnTheDesktopOrAnIconReachTheSceneOnesOnAWindowDoNot) {
    korvel_test::FakeDesktop desktop;
    start(std::nullopt);
    ASSERT_TRUE(next<msg::Execute>());
    ASSERT_NE(host_window(), 0u);
    const auto& monitor = monitors_.front();
    const float w = static_cast<float>(monitor.right - monitor.left);
    const float h = static_cast<float>(monitor.bottom - monitor.top);

    // A drag on the bare desktop: down, the moves, up. Raw input carries no position, so the
    // host asks where the pointer is when it handles an event: each step waits for the last.
    // (xdotool's absolute moves warp the pointer, which no device reports; relative ones move
    // it as a mouse does.)
    xdotool({"mousemove", "600", "540", "mousedown", "1"});
    const auto down = next<msg::Pointer>();
    xdotool({"mousemove_relative", "100", "0"});
    const auto move = next<msg::Pointer>();
    xdotool({"mouseup", "1"});
    const auto up = next<msg::Pointer>();
    ASSERT_TRUE(down && move && up);
    EXPECT_EQ(down->phase, 0);
    EXPECT_FLOAT_EQ(down->x, 600 / w);
    EXPECT_FLOAT_EQ(down->y, 540 / h);
    EXPECT_EQ(down->weight, 1.0f);
    EXPECT_EQ(move->phase, 1);
    EXPECT_FLOAT_EQ(move->x, 700 / w);
    EXPECT_EQ(up->phase, 2);
    EXPECT_FLOAT_EQ(up->x, 700 / w);
    EXPECT_TRUE(pointers(300ms).empty());

    // On an icon: still the desktop.
    xdotool({"mousemove", "64", "64", "click", "1"});
    const auto icon = pointers(1500ms);
    ASSERT_EQ(icon.size(), 2u);
    EXPECT_EQ(icon[0].phase, 0);
    EXPECT_EQ(icon[1].phase, 2);

    // On an application's window above the desktop: nothing, and the host stays in place.
    const ::Window app = XCreateSimpleWindow(x_.display(), DefaultRootWindow(x_.display()), 1000,
                                             100, 300, 300, 0, 0, 0);
    XMapRaised(x_.display(), app);
    XSync(x_.display(), False);
    ASSERT_TRUE(x_.wait_for(
        [&](const korvel_test::XWindowInfo& info) { return info.id == app && info.viewable; }));
    xdotool({"mousemove", "1100", "200", "click", "1"});
    EXPECT_TRUE(pointers(1000ms).empty());
    EXPECT_TRUE(directly_below(host_window(), desktop.window()));
    XDestroyWindow(x_.display(), app);
    XSync(x_.display(), False);

    // With touch animation off, a press on the desktop sends nothing.
    Settings off;
    off.touch_animation = false;
    store_settings(off);
    xdotool({"mousemove", "600", "540", "click", "1"});
    EXPECT_TRUE(pointers(1000ms).empty());
}

// A window manager that acts on presses on the bare desktop (awesome's menu) asks for them on
// the root and takes only those no child of the root was hit by: the host lets them through
// to the root, and the scene still sees them.
TEST_F(HostWindowDisplay, APressOnTheDesktopReachesTheRootAsWithoutTheHost) {
    Display* d = x_.display();
    const ::Window root = DefaultRootWindow(d);
    XSelectInput(d, root, ButtonPressMask | ButtonReleaseMask);
    XSync(d, False);
    start(std::nullopt);
    ASSERT_TRUE(next<msg::Execute>());
    ASSERT_NE(host_window(), 0u);

    xdotool({"mousemove", "600", "540", "click", "3", "click", "1"});
    std::vector<XButtonEvent> presses;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (presses.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        XEvent event{};
        if (XCheckTypedWindowEvent(d, root, ButtonPress, &event)) {
            presses.push_back(event.xbutton);
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    ASSERT_EQ(presses.size(), 2u);
    for (const XButtonEvent& press : presses) {
        SCOPED_TRACE(press.button);
        EXPECT_EQ(press.window, root);
        EXPECT_EQ(press.subwindow, 0u) << "the press hit a child of the root";
        EXPECT_EQ(press.x_root, 600);
        EXPECT_EQ(press.y_root, 540);
    }
    EXPECT_EQ(presses[0].button, 3u);
    EXPECT_EQ(presses[1].button, 1u);
    // The left click reaches the scene too; the right one is not its business.
    const auto seen = pointers(1500ms);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].phase, 0);
    EXPECT_EQ(seen[1].phase, 2);
}

// A window manager may raise the window above everything (metacity does, after the host
// lowered itself): it goes back below the icons, but a raiser that keeps at it is not fought.
TEST_F(HostWindowDisplay, RaisedTheWindowGoesBackDownAndAnInsistentRaiserIsLeftAlone) {
    korvel_test::TargetLogCapture log("drelvane::background::linux");
    korvel_test::FakeDesktop desktop;
    start(std::nullopt);
    ASSERT_TRUE(next<msg::Execute>());
    const ::Window host = host_window();
    ASSERT_NE(host, 0u);
    ASSERT_TRUE(directly_below(host, desktop.window()));
    Display* d = x_.display();
    XRaiseWindow(d, host);
    XSync(d, False);
    EXPECT_TRUE(directly_below(host, desktop.window()));

    for (int i = 0; i < 6; ++i) {
        XRaiseWindow(d, host);
        XSync(d, False);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(log.wait_for("keeps raising"));
    XRaiseWindow(d, host);
    XSync(d, False);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(stack().back(), host);
    std::size_t said = 0;
    for (const std::string& line : log.lines()) {
        said += line.find("keeps raising") != std::string::npos;
    }
    EXPECT_EQ(said, 1u);
}

// An icon tool with a window per icon (idesk): a small override-redirect window of the desktop
// type per icon and an untyped one per caption, and no window over the monitor. Every one of
// them stays above the host, however the host is restacked.
TEST_F(HostWindowDisplay, EveryWindowOfAnIconToolWithAWindowPerIconStaysAboveTheHost) {
    Display* d = x_.display();
    std::vector<::Window> tool;
    const auto small = [&](int x, int y, unsigned width, unsigned height, bool desktop_type) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
        const ::Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0,
                                         CopyFromParent, InputOutput, CopyFromParent,
                                         CWOverrideRedirect | CWBackPixel, &attributes);
        if (desktop_type) {
            const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
            XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
        }
        XMapWindow(d, w);
        tool.push_back(w);
    };
    for (int i = 0; i < 3; ++i) {
        small(30, 30 + i * 128, 48, 48, true);
        small(29, 82 + i * 128, 56, 19, false);
    }
    XSync(d, False);
    start(std::nullopt);
    ASSERT_TRUE(next<msg::Execute>());
    const ::Window host = host_window();
    ASSERT_NE(host, 0u);
    const auto below_all = [&] {
        const auto order = stack();
        const auto at = [&](::Window w) { return std::find(order.begin(), order.end(), w); };
        return std::all_of(tool.begin(), tool.end(), [&](::Window w) { return at(host) < at(w); });
    };
    EXPECT_TRUE(korvel_test::eventually(below_all, 5s));

    XRaiseWindow(d, host);
    XSync(d, False);
    EXPECT_TRUE(korvel_test::eventually(below_all, 5s));
    // Lowered by hand, it stays at the bottom; a new icon shows above it.
    XLowerWindow(d, host);
    XSync(d, False);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(below_all());
    EXPECT_EQ(stack().front(), host);
    small(30, 414, 48, 48, true);
    XSync(d, False);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(below_all());
    for (::Window w : tool) {
        XDestroyWindow(d, w);
    }
    XSync(d, False);
}

// An input-only window over the whole screen (mutter keeps a "guard window" there) draws
// nothing: a press through it lands on the desktop.
TEST_F(HostWindowDisplay, APressThroughAnInputOnlyWindowReachesTheScene) {
    korvel_test::FakeDesktop desktop;
    start(std::nullopt);
    ASSERT_TRUE(next<msg::Execute>());
    ASSERT_NE(host_window(), 0u);
    Display* d = x_.display();
    const auto& monitor = monitors_.front();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const ::Window guard = XCreateWindow(
        d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(monitor.right - monitor.left),
        static_cast<unsigned>(monitor.bottom - monitor.top), 0, 0, InputOnly, CopyFromParent,
        CWOverrideRedirect, &attributes);
    XMapRaised(d, guard);
    XSync(d, False);
    xdotool({"mousemove", "600", "540", "click", "1"});
    const auto seen = pointers(1500ms);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].phase, 0);
    EXPECT_EQ(seen[1].phase, 2);
    XDestroyWindow(d, guard);
    XSync(d, False);
}

// A window manager holds the pointer from a press on the desktop to its release, and so does
// an icon view (for its rubber band): the drag and the release reach the scene all the same,
// and moving on with the button up is no drag.
class HostWindowUnderWindowManager : public HostWindowDisplay,
                                     public testing::WithParamInterface<bool> {};

TEST_P(HostWindowUnderWindowManager, ADragOnTheDesktopReachesTheSceneDownMovesUpAndNoMore) {
    if (!korvel_test::Openbox::installed()) {
        GTEST_SKIP() << "openbox is not installed (tools/setup.sh installs it)";
    }
    const bool icon_view = GetParam();
    if (icon_view && !korvel_test::PcmanfmDesktop::installed()) {
        GTEST_SKIP() << "pcmanfm is not installed (tools/setup.sh installs it)";
    }
    korvel_test::Openbox window_manager;
    std::optional<korvel_test::PcmanfmDesktop> icons;
    if (icon_view) {
        icons.emplace();
    }
    start(std::nullopt);
    ASSERT_TRUE(next<msg::Execute>());
    ASSERT_NE(host_window(), 0u);
    const auto& monitor = monitors_.front();
    const float w = static_cast<float>(monitor.right - monitor.left);
    const float h = static_cast<float>(monitor.bottom - monitor.top);

    xdotool({"mousemove", "600", "540", "mousedown", "1"});
    const auto down = next<msg::Pointer>(5s);
    xdotool({"mousemove_relative", "100", "0"});
    const auto move = next<msg::Pointer>(5s);
    xdotool({"mousemove_relative", "0", "60"});
    const auto further = next<msg::Pointer>(5s);
    xdotool({"mouseup", "1"});
    const auto up = next<msg::Pointer>(5s);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->phase, 0);
    EXPECT_FLOAT_EQ(down->x, 600 / w);
    ASSERT_TRUE(move) << "the drag's first move did not arrive";
    EXPECT_EQ(move->phase, 1);
    EXPECT_FLOAT_EQ(move->x, 700 / w);
    EXPECT_FLOAT_EQ(move->y, 540 / h);
    ASSERT_TRUE(further) << "the drag's second move did not arrive";
    EXPECT_EQ(further->phase, 1);
    EXPECT_FLOAT_EQ(further->y, 600 / h);
    ASSERT_TRUE(up) << "the release did not arrive";
    EXPECT_EQ(up->phase, 2);
    EXPECT_FLOAT_EQ(up->x, 700 / w);
    EXPECT_FLOAT_EQ(up->y, 600 / h);

    xdotool({"mousemove_relative", "40", "40"});
    xdotool({"mousemove_relative", "40", "40"});
    EXPECT_TRUE(pointers(500ms).empty());
}

INSTANTIATE_TEST_SUITE_P(, HostWindowUnderWindowManager, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "WithPcmanfm" : "Alone";
                         });

// A window manager that starts after the host, and one that takes over from it, get the same
// window as the kind each needs: metacity a managed desktop window in a frame of its own,
// openbox an unmanaged one on the root below everything.
TEST_F(HostWindowDisplay, TheWindowBecomesTheKindEachLaterWindowManagerNeeds) {
    if (!korvel_test::program_installed("metacity") || !korvel_test::Openbox::installed()) {
        GTEST_SKIP() << "metacity or openbox is not installed (tools/setup.sh installs them)";
    }
    korvel_test::TargetLogCapture log("drelvane::background::linux");
    start(std::nullopt);
    ASSERT_TRUE(next<msg::Execute>());
    const ::Window host = host_window();
    ASSERT_NE(host, 0u);
    Display* d = x_.display();
    // Whether it is override-redirect, a child of the root, viewable, and managed (the
    // manager marks its clients with WM_STATE; metacity frames no undecorated window).
    const auto kind = [&] {
        XWindowAttributes a{};
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        XGetWindowAttributes(d, host, &a);
        XQueryTree(d, host, &root, &parent, &children, &count);
        if (children != nullptr) {
            XFree(children);
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, host, XInternAtom(d, "WM_STATE", False), 0, 2, False, AnyPropertyType,
                           &type, &format, &items, &after, &data);
        if (data != nullptr) {
            XFree(data);
        }
        return std::vector<bool>{a.override_redirect != 0, parent == DefaultRootWindow(d),
                                 a.map_state == IsViewable, type != None};
    };
    EXPECT_EQ(kind(), (std::vector<bool>{true, true, true, false}));

    korvel_test::QuietProgram metacity("metacity --replace --no-composite");
    EXPECT_TRUE(korvel_test::eventually(
        [&] {
            const auto now = kind();
            return !now[0] && now[2] && now[3];
        },
        20s))
        << "not a managed window";
    EXPECT_TRUE(log.wait_for("becomes a managed desktop window"));

    korvel_test::QuietProgram openbox("openbox --replace --sm-disable");
    EXPECT_TRUE(korvel_test::eventually(
        [&] {
            const auto now = kind();
            return now[0] && now[1] && now[2] && stack().front() == host;
        },
        20s))
        << "not an unmanaged window at the bottom of the root's stack";
    EXPECT_TRUE(log.wait_for("becomes an unmanaged window below the icons"));
}

// A monitor that keeps its name but changes its place and size (a new resolution) takes the
// window along, and with it the scene's viewport and the frame of the desktop's pointer.
TEST_F(HostWindowDisplay, TheWindowFollowsItsMonitorToANewSizeAndPlace) {
    xrandr({"--setmonitor", "LEFT", "960/254x1080/286+0+0", "none"});
    start("LEFT");
    ASSERT_TRUE(next<msg::Execute>());
    const ::Window host = host_window();
    ASSERT_NE(host, 0u);
    const auto geometry = [&] {
        XWindowAttributes a{};
        XGetWindowAttributes(x_.display(), host, &a);
        return std::vector<int>{a.x, a.y, a.width, a.height};
    };
    EXPECT_EQ(geometry(), (std::vector<int>{0, 0, 960, 1080}));

    // The server keeps one monitor per name: a new rectangle replaces the old one.
    xrandr({"--delmonitor", "LEFT", "--setmonitor", "LEFT", "1280/338x720/190+320+100", "none"});
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    };
    bool viewport = false;
    while (!viewport && left() > 0ms) {
        const auto resize = next<msg::Resize>(left());
        viewport = resize && resize->width == 1280.0f && resize->height == 720.0f;
    }
    EXPECT_TRUE(viewport) << "the engine was not given the new size within two seconds";
    while (geometry() != std::vector<int>{320, 100, 1280, 720} && left() > 0ms) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(geometry(), (std::vector<int>{320, 100, 1280, 720}));

    xdotool({"mousemove", "960", "460", "click", "1"});
    const auto down = next<msg::Pointer>(5s);
    ASSERT_TRUE(down);
    EXPECT_FLOAT_EQ(down->x, 0.5f);
    EXPECT_FLOAT_EQ(down->y, 0.5f);
}

// Whether the server blanks or draws its own pattern, the screen goes off and on: neither is
// a lock.
TEST_F(HostWindowDisplay, TheServersScreenSaverIsTheScreenGoingOffAndOn) {
    start(std::nullopt);
    ASSERT_TRUE(next<msg::Execute>());
    int timeout = 0;
    int interval = 0;
    int blanking = 0;
    int exposures = 0;
    XGetScreenSaver(x_.display(), &timeout, &interval, &blanking, &exposures);
    for (const int prefer : {PreferBlanking, DontPreferBlanking}) {
        SCOPED_TRACE(prefer);
        XSetScreenSaver(x_.display(), timeout, interval, prefer, AllowExposures);
        XForceScreenSaver(x_.display(), ScreenSaverActive);
        XSync(x_.display(), False);
        const auto off = next<msg::Presence>();
        ASSERT_TRUE(off);
        EXPECT_EQ(off->state, 0);
        XForceScreenSaver(x_.display(), ScreenSaverReset);
        XSync(x_.display(), False);
        const auto on = next<msg::Presence>();
        ASSERT_TRUE(on);
        EXPECT_EQ(on->state, 1);
    }
    XSetScreenSaver(x_.display(), timeout, interval, blanking, exposures);
    XSync(x_.display(), False);
}

}  // namespace
}  // namespace drelvane::background
