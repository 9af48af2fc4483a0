#include "engine/render_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/context_fixture.h"
#include "support/engine_log_capture.h"
#include "support/eventually.h"
#include "support/render_test_hub.h"

namespace core::engine {
namespace {

using namespace std::chrono_literals;

std::size_t count_lines(const std::vector<std::string>& lines, std::string_view needle) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(needle) != std::string::npos;
    }));
}

// The render thread on the fixture's X11 window, with a hub whose ends the test reads. The
// fixture provides the validation layer and lavapipe; the thread makes its own context.
class RenderThreadDisplayTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        auto state = write_shared(*shared);
        // The fixture owns the window; the shared record only borrows it.
        state->window_source = std::shared_ptr<const platform::WindowHandleSource>(
            &window(), [](const platform::WindowHandleSource*) {});
        state->viewport = {0, 0, 640, 480};
        state->render_rect = {0, 0, 640, 480};
    }
    void TearDown() override {
        if (thread.joinable()) {
            send(msg::Shutdown{});
            thread.join();
        }
        ContextFixture::TearDown();
    }

    void start() {
        thread = std::thread(
            [this] { render_thread_main(hubs.render, hubs.hub, shared, captures_in_flight); });
    }
    void send(EngineMessage message) { hubs.hub->send(MessageTarget::Render, std::move(message)); }

    // Collects what reaches `end` until `count` messages named `name` arrived (a minute at most:
    // lavapipe under validation starts and draws slowly on a busy machine); true when they did.
    bool wait_for_messages(const MessageReceiver& end, std::string_view name, int count,
                           std::vector<std::string>* seen = nullptr) {
        int found = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (found < count && std::chrono::steady_clock::now() < deadline) {
            auto next = end.recv_timeout(50ms);
            if (!next.ok()) {
                continue;
            }
            const std::string got((*next.value)->name());
            if (seen != nullptr) {
                seen->push_back(got);
            }
            found += got == name ? 1 : 0;
        }
        return found >= count;
    }
    // Waits, a minute at most, until a line matching `pattern` was logged.
    bool logged(const std::regex& pattern) const {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            const auto lines = log.lines();
            if (std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                    return std::regex_match(line, pattern);
                })) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    korvel_test::LogCapture log;
    korvel_test::RenderTestHub hubs;
    SharedEngineState shared = make_engine_shared();
    CaptureCounter captures_in_flight = std::make_shared<std::atomic<std::size_t>>(0);
    std::thread thread;
};

TEST_F(RenderThreadDisplayTest, InitDrawsPausesResumesAndShutsDown) {
    send(msg::Init{});
    start();
    ASSERT_TRUE(logged(std::regex("Vulkan Context created successfully on Render state.")));

    // Execute from recreate_surface and from Init, each to all threads.
    std::vector<std::string> to_main;
    ASSERT_TRUE(wait_for_messages(hubs.main, "Execute", 2, &to_main));
    EXPECT_EQ(std::count(to_main.begin(), to_main.end(), "Execute"), 2);
    EXPECT_THAT(hubs.drain(hubs.update), ::testing::ElementsAre("Execute", "Execute"));
    ASSERT_TRUE(wait_for_messages(hubs.main, "FramePresented", 3));
    EXPECT_TRUE(read_shared(*shared)->render_ready);

    // A burst of viewport changes while drawing: the same context goes on drawing.
    for (int i = 0; i < 10; ++i) {
        send(msg::ViewportChanged{});
    }
    ASSERT_TRUE(wait_for_messages(hubs.main, "FramePresented", 3));

    send(msg::Pause{});
    ASSERT_TRUE(log.wait_for("Render thread: Pause signal received."));
    // Paused, it sleeps until the next message rather than frame after frame.
    ASSERT_TRUE(korvel_test::eventually([&] { return hubs.render.blocked_receivers() == 1; }, 60s));
    std::this_thread::sleep_for(100ms);
    hubs.drain(hubs.main);
    std::this_thread::sleep_for(200ms);
    EXPECT_THAT(hubs.drain(hubs.main), ::testing::IsEmpty());

    send(msg::Execute{});
    ASSERT_TRUE(wait_for_messages(hubs.main, "FramePresented", 3));
    // Frames were drawn and timed. A busy machine draws one frame in the first second, whose
    // report comes before the GPU time of any frame; a later second has both.
    const std::regex fps_line(R"(FPS: [1-9][0-9]* GPU [0-9]+\.[0-9] ms)");
    EXPECT_TRUE(logged(fps_line)) << ::testing::PrintToString(log.lines());

    send(msg::Shutdown{});
    thread.join();
    const auto lines = log.lines();
    EXPECT_EQ(count_lines(lines, "Vulkan Context created successfully on Render state."), 1u);
    EXPECT_EQ(count_lines(lines, "Render error"), 0u);
    EXPECT_EQ(count_lines(lines, "Failed to recreate swapchain"), 0u);
    EXPECT_TRUE(
        log.in_order({"Render thread: Pause signal received.", "Render thread shutting down."}));
}

TEST_F(RenderThreadDisplayTest, SecondInitReplacesTheContext) {
    send(msg::Init{});
    start();
    ASSERT_TRUE(log.wait_for("Vulkan Context created successfully on Render state."));
    send(msg::Init{});
    ASSERT_TRUE(log.wait_for("Render thread: Old context dropped during Init"));
    ASSERT_TRUE(wait_for_messages(hubs.main, "Execute", 4));
    send(msg::Shutdown{});
    thread.join();
    EXPECT_EQ(count_lines(log.lines(), "Vulkan Context created successfully on Render state."), 2u);
    EXPECT_TRUE(log.in_order({"Render thread: Font atlas cleared for context reset",
                              "Render thread: Old context dropped during Init",
                              "Vulkan Context created successfully on Render state."}));
}

TEST_F(RenderThreadDisplayTest, FailedContextCreationShutsEverythingDown) {
    korvel_test::ScopedEnv headless("KORVEL_HEADLESS", "1");
    korvel_test::ScopedEnv no_driver("VK_ICD_FILENAMES", "/nonexistent/icd.json");
    send(msg::Init{});
    start();
    // The thread ends by itself once its own Shutdown comes back.
    thread.join();
    EXPECT_FALSE(log.contains("Vulkan Context created successfully"));
    EXPECT_THAT(hubs.drain(hubs.update), ::testing::ElementsAre("Shutdown", "Execute"));
    EXPECT_THAT(hubs.drain(hubs.main), ::testing::ElementsAre("Shutdown", "Execute"));
}

}  // namespace
}  // namespace core::engine
