// Frame capture driven by the render thread: with the flag on, presented frames of the
// gradient scene reach the main end as CaptureFrame messages, bounded by the captures in
// flight and by the four slots, and frames held across the thread's end stay readable.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "embedded/test_shaders.h"
#include "engine/engine_message.h"
#include "engine/render_thread.h"
#include "engine/renderer_sync.h"
#include "engine/scene_registry.h"
#include "support/context_fixture.h"
#include "support/engine_log_capture.h"
#include "support/gradient_scene.h"
#include "support/render_test_hub.h"
#include "vulkan/capture_frame.h"
#include "vulkan/capture_slot.h"

namespace core::engine {
namespace {

using namespace std::chrono_literals;

class CaptureRenderThreadDisplayTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const korvel_test::GradientShaders shaders{embedded::test_shaders::gradient_vert.bytes(),
                                                   embedded::test_shaders::gradient_frag.bytes()};
        {
            auto scenes = registry->write();
            scene_id = korvel_test::add_gradient_scene(*scenes, shaders, 640, 480);
            scenes->order = {scene_id};
        }
        auto state = write_shared(*shared);
        // The fixture owns the window; the shared record only borrows it.
        state->window_source = std::shared_ptr<const platform::WindowHandleSource>(
            &window(), [](const platform::WindowHandleSource*) {});
        state->viewport = state->render_rect = state->scene_viewport = {0, 0, 640, 480};
        state->active_scene_ids = {scene_id};
    }
    void TearDown() override {
        if (thread.joinable()) {
            send(msg::Shutdown{});
            thread.join();
        }
        held.clear();
        ContextFixture::TearDown();
    }

    void start() {
        thread = std::thread(
            [this] { render_thread_main(hubs.render, hubs.hub, shared, captures_in_flight); });
    }
    void send(EngineMessage message) { hubs.hub->send(MessageTarget::Render, std::move(message)); }

    // Reads the main end until `done` says so after a message, or `frames` FramePresented
    // have passed, or sixty seconds; the CaptureFrame messages seen on the way are kept in
    // `captured` and, with `count_down`, counted down as the main thread does. True when
    // `done` ended it.
    bool watch(int frames, const std::function<bool()>& done) {
        int presented = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (presented < frames && std::chrono::steady_clock::now() < deadline) {
            auto next = hubs.main.recv_timeout(50ms);
            if (!next.ok()) {
                continue;
            }
            if (const auto* frame = (*next.value)->get_if<msg::CaptureFrame>()) {
                captured.push_back(*frame);
                if (count_down) {
                    captures_in_flight->fetch_sub(1);
                }
            }
            presented += (*next.value)->is<msg::FramePresented>() ? 1 : 0;
            if (done()) {
                return true;
            }
        }
        return false;
    }
    bool wait_for_captures(std::size_t count) {
        return watch(1 << 30, [&] { return captured.size() >= count; });
    }
    // `frames` presented frames pass without a capture.
    bool no_capture_for(int frames) {
        const std::size_t before = captured.size();
        watch(frames, [&] { return captured.size() > before; });
        return captured.size() == before;
    }

    korvel_test::LogCapture log;
    korvel_test::RenderTestHub hubs;
    SharedEngineState shared = make_engine_shared();
    SharedSceneRegistry registry = make_scene_registry();
    RendererSyncState sync;
    CaptureCounter captures_in_flight = std::make_shared<std::atomic<std::size_t>>(0);
    std::uint64_t scene_id = 0;
    std::thread thread;
    bool count_down = true;
    std::vector<msg::CaptureFrame> captured;
    std::vector<msg::CaptureFrame> held;
};

TEST_F(CaptureRenderThreadDisplayTest, CapturesStopAtFourInFlightAndAtFourHeldFrames) {
    send(msg::Init{});
    start();
    ASSERT_TRUE(log.wait_for("Vulkan Context created successfully on Render state."));
    // The scene's pipeline and quad, as the update thread would send them.
    synchronise_renderer(sync, *registry, *hubs.hub, std::nullopt);
    send(msg::SetFrameCapture{true});

    // Nobody counts the messages down: four are in flight and capturing stops, although
    // their frames are released at once.
    count_down = false;
    ASSERT_TRUE(wait_for_captures(4));
    for (const msg::CaptureFrame& frame : captured) {
        EXPECT_EQ(frame.width, 640u);
        EXPECT_EQ(frame.height, 480u);
        EXPECT_EQ(frame.frame->length(), 640u * 480u * 4u);
    }
    captured.clear();
    EXPECT_TRUE(no_capture_for(20));
    EXPECT_EQ(captures_in_flight->load(), vulkan::MAX_CAPTURES_IN_FLIGHT);

    // Counted down as the main thread does, but held: the four slots are busy and the frame
    // loop goes on without capturing.
    captures_in_flight->store(0);
    count_down = true;
    ASSERT_TRUE(wait_for_captures(4));
    for (msg::CaptureFrame& frame : captured) {
        held.push_back(std::move(frame));
    }
    captured.clear();
    EXPECT_TRUE(no_capture_for(20));
    EXPECT_EQ(captures_in_flight->load(), 0u);

    // One released: its slot is captured into again.
    const std::uint64_t released = held.back().frame->slot();
    held.pop_back();
    ASSERT_TRUE(wait_for_captures(1));
    EXPECT_EQ(captured.front().frame->slot(), released);

    // The thread ends with frames still held; they stay readable, and releasing them with
    // nobody left to take the slots back is harmless.
    send(msg::Shutdown{});
    thread.join();
    ASSERT_EQ(held.size(), 3u);
    for (const msg::CaptureFrame& frame : held) {
        const std::vector<std::uint8_t> copy(frame.frame->bytes().begin(),
                                             frame.frame->bytes().end());
        EXPECT_EQ(copy.size(), 640u * 480u * 4u);
    }
    held.clear();
    captured.clear();
    EXPECT_FALSE(log.contains("Frame capture failed"));
    EXPECT_FALSE(log.contains("Render error"));
}

TEST_F(CaptureRenderThreadDisplayTest, ANewRenderSizeIsCapturedOnceTheHeldFramesAreReleased) {
    send(msg::Init{});
    start();
    ASSERT_TRUE(log.wait_for("Vulkan Context created successfully on Render state."));
    synchronise_renderer(sync, *registry, *hubs.hub, std::nullopt);
    send(msg::SetFrameCapture{true});
    ASSERT_TRUE(wait_for_captures(2));

    // Frames of the old size are held (those captured meanwhile pile up in `captured` too).
    write_shared(*shared)->render_rect = {0, 0, 320, 240};
    send(msg::ViewportChanged{});
    ASSERT_TRUE(log.wait_for(R"(Frame capture failed: "capture slots busy during resize")"));

    // Released, old frames make way for slots of the new size.
    const bool resized = watch(1 << 30, [&] {
        std::erase_if(captured, [](const msg::CaptureFrame& f) { return f.width != 320; });
        return !captured.empty();
    });
    ASSERT_TRUE(resized);
    EXPECT_EQ(captured.front().height, 240u);
    EXPECT_EQ(captured.front().frame->length(), 320u * 240u * 4u);
    EXPECT_FALSE(log.contains("Render error"));
}

}  // namespace
}  // namespace core::engine
