// The Win32 event loop. Wine without a display runs message-only windows, so the proxy's
// wake-up path is real here; the window test runs only where a desktop exists.
#ifdef _WIN32

#include "platform/event_loop.h"

#include "support/event_loop_test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace core::platform {
namespace {

using korvel_test::click;
using korvel_test::LambdaHandler;
using korvel_test::Watchdog;

TEST(Win32EventLoop, ProxyMessagesArriveInOrderAndNotAfterTheLoopEnded) {
    auto loop = create_event_loop();
    ASSERT_TRUE(loop.ok()) << loop.error().message();
    // The first loop is still alive here, so a second one must be refused.
    EXPECT_FALSE(create_event_loop().ok()) << "two event loops at once";
    korvel_test::expect_proxy_messages_in_order(**loop);
}

// Each step sets off the next: the new window asks for a redraw, the redraw posts a close message,
// and the close request ends the loop. If a link is missing, the watchdog ends the run and
// timed_out tells.
TEST(Win32EventLoop, WindowReportsItsSizeRedrawAndClose) {
    auto loop = create_event_loop();
    ASSERT_TRUE(loop.ok()) << loop.error().message();
    Watchdog watchdog((*loop)->proxy(), std::chrono::seconds(20));
    std::shared_ptr<Window> window;
    std::optional<std::string> creation_error;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    bool redrawn = false;
    bool closed = false;

    LambdaHandler handler;
    handler.resumed = [&](EventLoop& l) {
        WindowAttributes attributes;
        attributes.title = "Korvel";
        attributes.width = 640;
        attributes.height = 360;
        // Two pixels of four bytes each, in the order red, green, blue, alpha.
        attributes.icon = WindowIcon{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
        auto created = l.create_window(attributes);
        if (!created.ok()) {
            // Without a desktop this is expected, so the reason is kept and the loop ended; the
            // test is skipped after run returns.
            creation_error = created.error().message();
            l.exit();
            return;
        }
        window = *created;
        window->request_redraw();
    };
    handler.window = [&](EventLoop& l, const WindowEvent& event) {
        // Sizes are gathered whenever they come, since a window may report more than one; only the
        // last is compared.
        if (const auto* resized = event.get<WindowEvent::Resized>()) {
            sizes.emplace_back(resized->width, resized->height);
        } else if (event.is<WindowEvent::RedrawRequested>() && !redrawn) {
            // Set before posting, so that a later redraw does not ask for a second close. Posting
            // only queues the message, and this handler returns before the loop takes it up.
            redrawn = true;
            // What the title bar's close button sends.
            PostMessageW(reinterpret_cast<HWND>(window->window_handle()), WM_CLOSE, 0, 0);
        } else if (event.is<WindowEvent::CloseRequested>()) {
            closed = true;
            l.exit();
        }
    };

    auto result = (*loop)->run(handler);
    ASSERT_TRUE(result.ok()) << result.error().message();
    // This must come before the checks below, because window is still null when creation failed.
    if (creation_error) {
        GTEST_SKIP() << "no desktop to open a window on: " << *creation_error;
    }
    EXPECT_FALSE(handler.timed_out);
    // On Windows the display handle is the module handle of the running program.
    EXPECT_EQ(window->display_handle(), static_cast<void*>(GetModuleHandleW(nullptr)));
    // The window answers with its large icon's handle, or zero if none was set.
    EXPECT_NE(
        SendMessageW(reinterpret_cast<HWND>(window->window_handle()), WM_GETICON, ICON_BIG, 0), 0);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), (std::pair<std::uint32_t, std::uint32_t>{640, 360}));
    EXPECT_TRUE(redrawn);
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace core::platform

#endif  // _WIN32
