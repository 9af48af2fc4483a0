/*
 * Feeds messages one at a time to handle_render_message on the test's own thread and checks four
 * outcomes: the returned bool, the shared engine state, the log lines and what the hub's ends
 * received. The fixture starts each test with an empty context slot and fresh shared state, so the
 * cases cover what the handler does before drawing is possible. State is prepared through a write
 * lock and read back through a read lock, and both are released before the next message is
 * handled.
 */
#include "engine/render_message_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_log_capture.h"
#include "support/render_test_hub.h"
#include "util/log.h"
#include "vulkan/render_target_registry.h"
#include "vulkan/vulkan_context.h"

namespace core::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A source with made-up handles: no surface can be made for it.
class FakeSource final : public platform::WindowHandleSource {
  public:
    FakeSource(platform::NativeHandle window, platform::NativeHandle display)
        : window_(window), display_(display) {}
    platform::NativeHandle window_handle() const override { return window_; }
    platform::NativeHandle display_handle() const override { return display_; }
    std::string debug_text() const override { return "fake"; }
    double scale_factor() const override { return 1.0; }

  private:
    platform::NativeHandle window_;
    platform::NativeHandle display_;
};

class RenderMessageHandlerTest : public ::testing::Test {
  protected:
    // The result is the handler's verdict on whether to go on: true for handled, deferred and
    // dropped messages alike, false once a Shutdown was met, even one nested in a batch.
    bool handle(const EngineMessage& message) {
        return handle_render_message(message, *hubs.hub, context, *shared);
    }

    korvel_test::LogCapture log;
    korvel_test::RenderTestHub hubs;
    ContextSlot context;
    SharedEngineState shared = make_engine_shared();
};

TEST_F(RenderMessageHandlerTest, PauseStopsDrawingAndExecuteWithoutAContextChangesNothing) {
    // Starts from true so that the false read back later can only come from the Pause.
    write_shared(*shared)->render_ready = true;
    EXPECT_TRUE(handle(msg::Pause{}));
    EXPECT_TRUE(log.contains("Render thread: Pause signal received."));
    {
        // The scope ends the read lock before the next message is handled on this same thread.
        auto state = read_shared(*shared);
        EXPECT_TRUE(state->paused);
        EXPECT_FALSE(state->render_ready);
    }
    // The context made later announces its own Execute, which resumes drawing.
    EXPECT_TRUE(handle(msg::Execute{}));
    auto state = read_shared(*shared);
    EXPECT_TRUE(state->paused);
    EXPECT_FALSE(state->render_ready);
}

// Fresh shared state has no window source, so Execute logs its start, defers and returns true. It
// leaves the slot null and sends nothing to the main end.
TEST_F(RenderMessageHandlerTest, ExecuteBeforeAnyWindowHandleDefers) {
    EXPECT_TRUE(handle(msg::Execute{}));
    EXPECT_TRUE(log.in_order({"Render thread: Execute signal received, initializing context.",
                              "Render thread: Surface change deferred. No window handle."}));
    EXPECT_FALSE(read_shared(*shared)->render_ready);
    EXPECT_EQ(context, nullptr);
    EXPECT_THAT(hubs.drain(hubs.main), IsEmpty());
}

TEST_F(RenderMessageHandlerTest, UnusableWindowOrEmptyViewportDefers) {
    struct Case {
        platform::NativeHandle window;
        platform::NativeHandle display;
        Rect4 viewport;
        const char* line;
    };
    // Each row spoils one input. The window and display check comes before the size check, so the
    // rows on dimensions need both handles non-zero. A height of -1 is refused with the same line
    // as a width of 0.
    std::vector<Case> cases = {
        {0, 0, {0, 0, 640, 480}, "Render thread: Surface change deferred. No window handle."},
#ifndef _WIN32
        // On X11 a window id needs its display; Windows checks the window itself.
        {7, 0, {0, 0, 640, 480}, "Render thread: Surface change deferred. No window handle."},
        {7, 9, {0, 0, 0, 480}, "Render thread: Surface change deferred. Dimensions are zero."},
        {7, 9, {0, 0, 640, -1}, "Render thread: Surface change deferred. Dimensions are zero."},
#else
        {0x5eed, 0, {0, 0, 640, 480}, "Render thread: Surface change deferred. No window handle."},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A capture for this row alone. Several rows expect the same line, and the fixture's
        // capture spans the whole test, so a match there could stem from an earlier row.
        korvel_test::LogCapture case_log;
        {
            auto state = write_shared(*shared);
            state->window_source = std::make_shared<FakeSource>(c.window, c.display);
            state->viewport = c.viewport;
        }
        EXPECT_TRUE(handle(msg::Execute{}));
        EXPECT_TRUE(case_log.contains(c.line));
        EXPECT_EQ(context, nullptr);
        EXPECT_THAT(hubs.drain(hubs.main), IsEmpty());  // no fatal Shutdown either
    }
}

// Init differs from a bare Execute: even when the surface change is deferred, it clears
// render_ready and sends Execute to the update, render and main ends. The deferred change adds no
// Execute of its own, hence exactly one on each.
TEST_F(RenderMessageHandlerTest, InitWithoutAWindowStillAnnouncesExecuteToAll) {
    write_shared(*shared)->render_ready = true;
    EXPECT_TRUE(handle(msg::Init{}));
    EXPECT_TRUE(log.in_order({"Render thread: Font atlas cleared for context reset",
                              "Render thread: Surface change deferred. No window handle."}));
    // The slot was empty, so there was no old context to report.
    EXPECT_FALSE(log.contains("Old context dropped"));
    EXPECT_FALSE(read_shared(*shared)->render_ready);
    EXPECT_THAT(hubs.drain(hubs.update), ElementsAre("Execute"));
    EXPECT_THAT(hubs.drain(hubs.render), ElementsAre("Execute"));
    EXPECT_THAT(hubs.drain(hubs.main), ElementsAre("Execute"));
}

// Takes the engine's read lock from another thread while a line is being logged, to learn
// whether the logging thread held the lock at that moment.
class LockProbeSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Keeps only a reference, so the lock must outlive the sink and its probe threads.
    explicit LockProbeSink(const EngineSharedLock& lock) : lock_(lock) {}
    // Destroying a joinable std::thread ends the process, so probes that join() has not collected
    // are joined here.
    ~LockProbeSink() override {
        for (std::thread& t : probes_) {
            t.join();
        }
    }
    // Call this only when the logging thread no longer holds the lock: a probe finishes only after
    // it has obtained its read lock. Clearing the list leaves the destructor nothing to join
    // twice.
    void join() {
        for (std::thread& t : probes_) {
            t.join();
        }
        probes_.clear();
    }
    std::vector<bool> held;  // per line: the lock was held while it was logged

  protected:
    void sink_it_(const spdlog::details::log_msg&) override {
        // Shared with the probe thread, which may still be blocked when this call returns and sets
        // the flag later.
        auto got = std::make_shared<std::atomic<bool>>(false);
        probes_.emplace_back([this, got] {
            auto state = lock_.read();
            got->store(true);
        });
        // Gives the probe time to get in. If the logging thread holds the write lock, the probe is
        // still waiting after 50 ms, the flag is false and true is recorded; with the lock free,
        // the flag is set and false is recorded.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held.push_back(!got->load());
    }
    void flush_() override {}

  private:
    const EngineSharedLock& lock_;
    std::vector<std::thread> probes_;
};

TEST_F(RenderMessageHandlerTest, SetFrameCaptureLogsUnderTheLock) {
    auto probe = std::make_shared<LockProbeSink>(*shared);
    spdlog::logger& logger = util::log_target("core::engine::render_thread");
    // The logger outlives this test, so the probe is attached only around the two messages and
    // must be its last sink when pop_back runs.
    logger.sinks().push_back(probe);

    EXPECT_TRUE(handle(msg::SetFrameCapture{true}));
    EXPECT_TRUE(read_shared(*shared)->frame_capture);
    EXPECT_TRUE(handle(msg::SetFrameCapture{false}));
    EXPECT_FALSE(read_shared(*shared)->frame_capture);

    // Detach first, then join: no further line can start a probe while the existing ones are being
    // collected.
    logger.sinks().pop_back();
    probe->join();
    EXPECT_TRUE(log.in_order(
        {"Render thread: Frame capture enabled.", "Render thread: Frame capture disabled."}));
    EXPECT_THAT(probe->held, ElementsAre(true, true));
}

// Registered render target ids are appended to the ids sent, unless already there, and the order
// sent is kept: {5} becomes {5, 9}, while {9, 5} stays as it is.
TEST_F(RenderMessageHandlerTest, ActiveScenesAddRegisteredPreviewScenes) {
    vulkan::RenderTargetSpec spec;
    spec.id = 9;
    vulkan::set_render_target(spec);
    struct Case {
        std::vector<std::uint64_t> ids;
        std::vector<std::uint64_t> stored;
    };
    const std::vector<Case> cases = {
        {{5}, {5, 9}},
        {{9, 5}, {9, 5}},
        {{}, {9}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(handle(msg::ActiveScenes{c.ids}));
        EXPECT_EQ(read_shared(*shared)->active_scene_ids, c.stored);
    }
    // Shows that the addition ends with the registration, and keeps id 9 from reaching later tests
    // through the registry, which the fixture does not own.
    vulkan::remove_render_target(9);
    EXPECT_TRUE(handle(msg::ActiveScenes{{5}}));
    EXPECT_EQ(read_shared(*shared)->active_scene_ids, std::vector<std::uint64_t>{5});
}

TEST_F(RenderMessageHandlerTest, ShutdownInsideABatchStopsIt) {
    vulkan::PipelineDesc pipeline("batch_test");
    msg::Batch batch;
    // Pause sits behind the Shutdown because its effect, the paused flag, would show if the batch
    // ran on.
    batch.messages = {msg::AddPipeline{pipeline}, msg::Shutdown{}, msg::CreateRenderObject{},
                      msg::Pause{}};
    msg::Batch outer;
    // The inner false must also end the outer batch: capture is switched on, the inner batch
    // stops, and the message switching it off is not reached, so frame_capture stays true.
    outer.messages = {msg::SetFrameCapture{true}, batch, msg::SetFrameCapture{false}};

    EXPECT_FALSE(handle(batch));
    EXPECT_FALSE(read_shared(*shared)->paused);  // nothing behind the Shutdown ran
    EXPECT_FALSE(handle(outer));
    EXPECT_TRUE(read_shared(*shared)->frame_capture);
    EXPECT_TRUE(handle(msg::Batch{}));
}

// Each of these returns true and leaves no trace: no log line and no message to the main or update
// end, so messages that arrive before a context do not stop the thread.
TEST_F(RenderMessageHandlerTest, WithoutAContextOtherKindsAreDroppedQuietly) {
    const std::vector<EngineMessage> messages = {
        msg::Tick{},
        msg::FramePresented{},
        msg::SceneCamera{},
        msg::SceneLight{},
        msg::AddPipeline{vulkan::PipelineDesc("dropped")},
        msg::RemovePipeline{"dropped"},
        msg::SetVisibility{3, false},
        msg::ReloadShader{},
        msg::RenderOffscreen{},
        msg::CaptureScene{},
        msg::CaptureFrame{},
    };
    for (const EngineMessage& m : messages) {
        SCOPED_TRACE(m.name());
        EXPECT_TRUE(handle(m));
    }
    EXPECT_TRUE(log.lines().empty());
    EXPECT_THAT(hubs.drain(hubs.main), IsEmpty());
    EXPECT_THAT(hubs.drain(hubs.update), IsEmpty());
}

}  // namespace
}  // namespace core::engine
