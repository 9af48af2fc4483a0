/*
 * Runs the whole engine against a real X display. The handler passes the window handle from Init
 * to a second thread, which waits until that window is viewable and asks it to close, while run()
 * blocks the test's thread. The window's properties, the viewport and the shutdown log are checked
 * after both have finished.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "engine/engine.h"
#include "platform/event_loop.h"
#include "support/engine_log_capture.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/x11_test_window.h"

namespace core::engine {
namespace {

TEST(EngineDisplay, OpensTheKorvelWindowAndClosingItShutsDownInOrder) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    }
    korvel_test::LogCapture log;
    auto loop = platform::create_event_loop();
    ASSERT_TRUE(loop.ok()) << loop.error().description();
    Engine engine = Engine::with_event_loop(std::move(loop).value(), std::nullopt, WindowConfig{});
    // Both are taken now because run() consumes the engine.
    const auto hub = engine.hub;
    const auto shared = engine.shared;

    std::promise<std::uintptr_t> window_id;
    // A promise throws if it is set twice, so a second Init must not reach set_value().
    bool promised = false;
    MessageHandler handler = [&](EngineMessage message, Engine&) {
        const auto* init = message.get_if<msg::Init>();
        if (init != nullptr && init->window_source && !promised) {
            promised = true;
            window_id.set_value(init->window_source->window_handle());
        }
    };

    std::optional<korvel_test::XWindowInfo> seen;
    // Must start before run(), which returns once the loop has ended.
    std::thread closer([&, id = window_id.get_future()]() mutable {
        korvel_test::XTestDisplay x;
        if (x && id.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
            const auto target = static_cast<::Window>(id.get());
            seen = x.wait_for(
                [&](const korvel_test::XWindowInfo& w) { return w.id == target && w.viewable; });
            if (seen) {
                x.request_close(seen->id);
                return;
            }
        }
        // Never leave the engine running when the window was not found.
        hub->send(MessageTarget::All, msg::Shutdown{});
    });
    const auto result = std::move(engine).run(std::move(handler));
    // Join before the first ASSERT: a failed one returns from the test, and destroying a joinable
    // thread terminates the process. It also makes the write to seen visible here.
    closer.join();

    ASSERT_TRUE(result.ok()) << result.error().description();
    ASSERT_TRUE(seen.has_value()) << "the engine's window never showed on the display";
    EXPECT_EQ(seen->title, "Korvel");
    EXPECT_EQ(seen->width, 1280);
    EXPECT_EQ(seen->height, 720);
    // The window's first size reached the engine as its viewport.
    EXPECT_EQ(shared->read()->viewport, (Rect4{0, 0, 1280, 720}));
    EXPECT_TRUE(log.in_order({"Main thread: Shutdown signal received.", "Render thread joined.",
                              "Update thread joined.", "Execution ended."}));
    EXPECT_FALSE(log.contains("Engine received Shutdown signal"))
        << "the close request, not a Shutdown message, should have ended the loop";
}

}  // namespace
}  // namespace core::engine
