#include "engine/render_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/engine_log_capture.h"
#include "support/eventually.h"
#include "support/render_test_hub.h"

namespace core::engine {
namespace {

using ::testing::IsEmpty;
using namespace std::chrono_literals;

std::size_t count_lines(const std::vector<std::string>& lines, std::string_view needle) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(needle) != std::string::npos;
    }));
}

// The render thread without a window: it never touches Vulkan, but drains, paces and reports.
class RenderThreadTest : public ::testing::Test {
  protected:
    void start() {
        thread = std::thread([this] {
            render_thread_main(hubs.render, hubs.hub, shared,
                               std::make_shared<std::atomic<std::size_t>>(0));
        });
    }
    void send(EngineMessage message) { hubs.hub->send(MessageTarget::Render, std::move(message)); }
    void stop() {
        send(msg::Shutdown{});
        thread.join();
    }

    korvel_test::LogCapture log;
    korvel_test::RenderTestHub hubs;
    SharedEngineState shared = make_engine_shared();
    std::thread thread;
};

TEST_F(RenderThreadTest, ViewportChangesOfOneDrainCostOneRebuild) {
    for (int i = 0; i < 10; ++i) {
        send(msg::ViewportChanged{});
    }
    start();
    ASSERT_TRUE(log.wait_for("Surface change deferred. No window handle."));
    stop();
    EXPECT_EQ(count_lines(log.lines(), "Surface change deferred"), 1u);
    EXPECT_TRUE(log.contains("Render thread shutting down."));
}

TEST_F(RenderThreadTest, MessagesBehindAShutdownAreNotHandled) {
    send(msg::Shutdown{});
    send(msg::Pause{});
    send(msg::ViewportChanged{});
    start();
    thread.join();
    EXPECT_FALSE(log.contains("Pause signal received"));
    EXPECT_FALSE(log.contains("Surface change deferred"));
    EXPECT_FALSE(read_shared(*shared)->paused);
}

TEST_F(RenderThreadTest, ReportsTheFrameRateEverySecondWithoutDrawing) {
    start();
    ASSERT_TRUE(log.wait_for("FPS: 0"));
    stop();
    // Nothing was drawn, so no GPU time and no FramePresented.
    EXPECT_FALSE(log.contains("GPU"));
    EXPECT_THAT(hubs.drain(hubs.main), IsEmpty());
}

// Paused, the thread sleeps until its next message, waking besides only for the second's frame
// count; each message is handled as it comes, and a Shutdown ends the thread from there.
TEST_F(RenderThreadTest, APausedThreadWaitsForItsNextMessage) {
    start();
    send(msg::Pause{});
    const auto waiting = [&] {
        return korvel_test::eventually([&] { return hubs.render.blocked_receivers() == 1; }, 60s);
    };
    ASSERT_TRUE(waiting());
    EXPECT_TRUE(read_shared(*shared)->paused);
    send(msg::ViewportChanged{});
    ASSERT_TRUE(log.wait_for("Surface change deferred. No window handle."));
    ASSERT_TRUE(waiting());
    ASSERT_TRUE(log.wait_for("FPS: 0"));
    stop();
    EXPECT_TRUE(log.in_order({"Pause signal received", "Render thread shutting down."}));
}

}  // namespace
}  // namespace core::engine
