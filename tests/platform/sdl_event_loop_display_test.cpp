// The SDL event loop on a real X display (Xvfb). Every wait is bounded by a watchdog that
// wakes the loop through its own proxy and ends it.

#include "platform/event_loop.h"

#include "support/event_loop_test_support.h"
#include "support/private_x_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace core::platform {
namespace {

using korvel_test::click;
using korvel_test::LambdaHandler;
using korvel_test::Watchdog;

std::string window_title(void* display, std::uintptr_t window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(static_cast<Display*>(display), static_cast<::Window>(window), &name) != 0 &&
        name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

// The icon as the window manager reads it: width, height, then ARGB pixels.
std::vector<unsigned long> window_icon_property(void* display_handle, std::uintptr_t window) {
    auto* display = static_cast<Display*>(display_handle);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, static_cast<::Window>(window),
                           XInternAtom(display, "_NET_WM_ICON", False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            // Format 32 comes as longs, sign-extended where longs are 64 bits.
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                values.push_back(longs[i] & 0xffffffffUL);
            }
        }
        XFree(data);
    }
    return values;
}

// What a window manager sends when the user clicks the close button.
void send_delete_window(void* display_handle, std::uintptr_t window) {
    auto* display = static_cast<Display*>(display_handle);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<::Window>(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, static_cast<::Window>(window), False, NoEventMask, &event);
    XFlush(display);
}

TEST(SdlEventLoop, WindowReportsItsSizeRedrawResizeAndClose) {
    auto loop = create_event_loop();
    ASSERT_TRUE(loop.ok()) << loop.error().message();
    Watchdog watchdog((*loop)->proxy(), std::chrono::seconds(20));

    std::shared_ptr<Window> window;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::string title;
    std::vector<unsigned long> icon;
    bool redrawn = false;
    bool resize_asked = false;
    bool closed = false;

    LambdaHandler handler;
    handler.resumed = [&](EventLoop& l) {
        WindowAttributes attributes;
        attributes.title = "Korvel";
        attributes.width = 1280;
        attributes.height = 720;
        // 2 x 1: opaque red, half-transparent blue.
        attributes.icon = WindowIcon{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
        auto created = l.create_window(attributes);
        ASSERT_TRUE(created.ok()) << created.error().message();
        window = *created;
        if (window->display_handle() == nullptr || window->window_handle() == 0) {
            ADD_FAILURE() << "not an X11 window";
            l.exit();
            return;
        }
        title = window_title(window->display_handle(), window->window_handle());
        icon = window_icon_property(window->display_handle(), window->window_handle());
        window->request_redraw();
    };
    handler.window = [&](EventLoop& l, const WindowEvent& event) {
        if (const auto* resized = event.get<WindowEvent::Resized>()) {
            sizes.emplace_back(resized->width, resized->height);
        } else if (event.is<WindowEvent::RedrawRequested>()) {
            redrawn = true;
        } else if (event.is<WindowEvent::CloseRequested>()) {
            closed = true;
            l.exit();
            return;
        }
        if (!window || window->display_handle() == nullptr) {
            return;
        }
        if (!resize_asked && redrawn && !sizes.empty()) {
            resize_asked = true;
            auto* display = static_cast<Display*>(window->display_handle());
            XResizeWindow(display, static_cast<::Window>(window->window_handle()), 800, 600);
            XFlush(display);
        }
        if (!sizes.empty() && sizes.back() == std::pair<std::uint32_t, std::uint32_t>{800, 600}) {
            send_delete_window(window->display_handle(), window->window_handle());
        }
    };

    auto result = (*loop)->run(handler);
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_FALSE(handler.timed_out);
    ASSERT_TRUE(window);
    EXPECT_GT(window->scale_factor(), 0.0);
    EXPECT_EQ(title, "Korvel");
    EXPECT_EQ(icon, (std::vector<unsigned long>{2, 1, 0xffff0000, 0x800000ff}));
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.front(), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    EXPECT_EQ(sizes.back(), (std::pair<std::uint32_t, std::uint32_t>{800, 600}));
    EXPECT_TRUE(redrawn);
    EXPECT_TRUE(closed);

    // The window may outlive its loop; the next loop can start once both are gone.
    loop = util::Error::text("released");
    window.reset();
    auto next = create_event_loop();
    EXPECT_TRUE(next.ok()) << next.error().message();
}

// SDL's wakeup message for a waiting loop can reach the server after its window is gone. That
// error must not end the process; every other X error still reaches the handler from before.
TEST(SdlEventLoop, LateMessageToAGoneWindowIsDroppedOtherErrorsAreNot) {
    static int errors_seen = 0;
    errors_seen = 0;
    XErrorHandler original = XSetErrorHandler([](Display*, XErrorEvent*) {
        ++errors_seen;
        return 0;
    });
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const ::Window gone =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    const auto id = static_cast<std::uintptr_t>(gone);

    {
        auto loop = create_event_loop();
        ASSERT_TRUE(loop.ok()) << loop.error().message();
        send_delete_window(display, id);
        XSync(display, False);
        EXPECT_EQ(errors_seen, 0);
        XMapWindow(display, gone);
        XSync(display, False);
        EXPECT_EQ(errors_seen, 1);
    }
    send_delete_window(display, id);
    XSync(display, False);
    EXPECT_EQ(errors_seen, 2) << "the filter outlived its loop";

    XCloseDisplay(display);
    XSetErrorHandler(original);
}

enum class ServerEnd { AfterTheLoop, AfterTheLoopWindowReleasedElsewhere, AsTheLoopEnds };

// A window on a private server that is killed while nothing reads from it: after the loop
// ended, or just before it ends on a message. Its window is then released on the loop's
// thread or, as the render thread does, on another one. Exits with 0 once window and loop
// are gone, 4 when the loop did not report the loss, 2 when teardown does not end in 30 s.
int tear_down_after_an_unseen_server_end(ServerEnd when) {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::fprintf(stderr, "still tearing down after 30 s\n");
        std::_Exit(2);
    }).detach();
    korvel_test::PrivateXServer server;
    auto loop = create_event_loop();
    if (!loop.ok()) {
        std::fprintf(stderr, "%s\n", loop.error().message().c_str());
        return 3;
    }
    std::shared_ptr<Window> window;
    LambdaHandler handler;
    handler.resumed = [&](EventLoop& l) {
        WindowAttributes attributes;
        attributes.title = "Korvel";
        attributes.width = 320;
        attributes.height = 200;
        if (auto created = l.create_window(attributes); created.ok()) {
            window = *created;
        }
        if (when == ServerEnd::AsTheLoopEnds) {
            server.kill();
        }
        l.exit();
    };
    const util::Result<void> ran = (*loop)->run(handler);
    if (!window || window->display_handle() == nullptr) {
        std::fprintf(stderr, "no X11 window\n");
        return 3;
    }
    const bool reported = !ran.ok() && ran.error().message() == "display connection lost";
    if (when == ServerEnd::AsTheLoopEnds ? !reported : !ran.ok()) {
        std::fprintf(stderr, "the loop ended with: %s\n",
                     ran.ok() ? "success" : ran.error().message().c_str());
        return 4;
    }
    server.kill();
    if (when == ServerEnd::AfterTheLoopWindowReleasedElsewhere) {
        std::thread([last = std::move(window)] {}).join();
    }
    window.reset();
    loop = util::Error::text("released");
    return 0;
}

// The loop can end on a message (the renderer lost its surface) before it read from a server
// that went away meanwhile. It still fails for the lost display, and its windows and the loop
// go at once: the process would otherwise never end.
TEST(SdlEventLoop, AServerThatWentAwayUnseenFailsTheRunAndTeardownEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        ServerEnd when;
        const char* name;
    } cases[] = {
        {ServerEnd::AfterTheLoop, "after the loop, window released on the loop's thread"},
        {ServerEnd::AfterTheLoopWindowReleasedElsewhere,
         "after the loop, window released on another thread"},
        {ServerEnd::AsTheLoopEnds, "as the loop ends on a message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(std::_Exit(tear_down_after_an_unseen_server_end(c.when)),
                    testing::ExitedWithCode(0), "");
    }
}

TEST(SdlEventLoop, ProxyMessagesArriveInOrderAndNotAfterTheLoopEnded) {
    auto loop = create_event_loop();
    ASSERT_TRUE(loop.ok()) << loop.error().message();
    auto second = create_event_loop();
    EXPECT_FALSE(second.ok()) << "two event loops at once";
    korvel_test::expect_proxy_messages_in_order(**loop);
}

}  // namespace
}  // namespace core::platform
