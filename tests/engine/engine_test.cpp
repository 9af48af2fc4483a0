/*
 * Drives whole engines without a display and checks how the main, render and update threads handle
 * messages, window events, failures and shutdown. Window-mode tests run the engine on a scripted
 * loop whose steps call into it on the test's own thread; a recording handler collects what
 * arrives, and the captured log shows the order in which the workers stop. Service-mode tests
 * queue messages on the hub instead. The routing tests swap the hub for one whose receiving ends
 * they hold and never start the engine. `run` consumes the engine, so handles needed afterwards
 * are copied out first.
 */
#include "engine/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/ui_manager.h"
#include "base/ui_node.h"
#include "engine/camera_orthographic.h"
#include "engine/engine_process_values.h"
#include "engine/engine_settings.h"
#include "engine/scene.h"
#include "engine/shutdown_deadline.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "support/engine_log_capture.h"
#include "support/eventually.h"
#include "util/panic.h"
#include "util/progress_signs.h"
#include "vulkan/render_target_registry.h"

namespace core::engine {
namespace {

using korvel_test::LogCapture;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Event = platform::WindowEvent;

// ---------------------------------------------------------------------------------------------
// A scripted event loop: the engine's own window event handler driven without a display.

class FakeWindow final : public platform::Window {
  public:
    // A recognisable value: ResumedCreatesTheWindowFromTheConfigOnce compares it with the handle
    // that arrives in Init, which shows that the window source leads back to this window.
    std::uintptr_t window_handle() const override { return 0x5eed; }
    void* display_handle() const override { return nullptr; }
    // Differs from the default scale of the `resize` helper, so WindowEventsBecomeMessages can
    // tell that the scale in a Resize was taken from the window.
    double scale_factor() const override { return 2.0; }
    // Stays at the size asked for at creation. A scripted Resized event carries its own size and
    // does not change what is reported here.
    platform::PhysicalSize inner_size() const override {
        return {attributes.width, attributes.height};
    }
    std::optional<platform::Theme> theme() const override { return std::nullopt; }
    // Counting is all that happens: no RedrawRequested event follows, so a test that needs one has
    // to script it.
    void request_redraw() override { ++redraws; }
    void minimise() override { minimised = true; }
    void set_icon(const platform::WindowIcon&) override {}

    platform::WindowAttributes attributes;
    int redraws = 0;
    bool minimised = false;
};

// A locked queue between senders on any thread and the scripted loop, which empties it in one go
// between steps and takes messages singly once the steps are done. After `close` a send returns
// false and its message is dropped, so workers still sending while a run winds down leave nothing
// behind.
class FakeProxy final : public platform::EventLoopProxy {
  public:
    bool send(SharedMessage message) override {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            queue_.push_back(std::move(message));
        }
        // The inner block has released the mutex by now, so the woken waiter can take it at once
        // instead of blocking on the sender.
        ready_.notify_one();
        return true;
    }
    std::deque<SharedMessage> take_all() {
        std::lock_guard lock(mutex_);
        // Hands over the whole queue and leaves an empty one. The caller then handles the messages
        // without the lock, which matters because handling one may send another, and `send` takes
        // the same non-recursive mutex.
        return std::exchange(queue_, {});
    }
    // Null when nothing arrives within a generous bound: a run that never ends fails instead of
    // hanging the test.
    SharedMessage wait_one() {
        std::unique_lock lock(mutex_);
        // The predicate covers two cases: a message queued before the wait began is seen without
        // any notification, and a spurious wakeup goes back to waiting for the rest of the time.
        if (!ready_.wait_for(lock, std::chrono::seconds(20), [&] { return !queue_.empty(); })) {
            return nullptr;
        }
        SharedMessage message = std::move(queue_.front());
        queue_.pop_front();
        return message;
    }
    void close() {
        std::lock_guard lock(mutex_);
        // Set under the same lock as the clearing, so no send can slip a message in between the
        // two.
        closed_ = true;
        queue_.clear();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<SharedMessage> queue_;
    bool closed_ = false;
};

// What a scripted loop did; outlives the loop, which the engine's run releases.
struct LoopRecord {
    int windows_created = 0;
    // Null until a window has been created, and it stays null when creation fails. Sharing
    // ownership keeps the window's counters and attributes readable after the engine has let go of
    // it.
    std::shared_ptr<FakeWindow> last_window;
};

// Plays `steps` against the engine on the thread that called `run`. Fill in the fields before the
// loop is moved into an engine. An instance serves one run: `exiting` is not reset, and each
// return from `run` closes the proxy for good.
class FakeEventLoop final : public platform::EventLoop {
  public:
    using Step = std::function<void(Engine&, FakeEventLoop&)>;

    util::Result<std::shared_ptr<platform::Window>> create_window(
        const platform::WindowAttributes& attributes) override {
        // Counted before the failure check, so a refused attempt counts as well.
        ++record->windows_created;
        if (fail_window) {
            return util::Error::text("no window today");
        }
        auto window = std::make_shared<FakeWindow>();
        window->attributes = attributes;
        record->last_window = window;
        return std::shared_ptr<platform::Window>(window);
    }
    std::shared_ptr<platform::EventLoopProxy> proxy() override { return proxy_; }
    void exit() override { exiting = true; }

    // on_resumed, then each step followed by the messages it caused; then messages until
    // something asks the loop to exit.
    util::Result<void> run(platform::EventLoopHandler& handler) override {
        // Steps need Engine's own methods, which the handler interface does not offer. The cast is
        // unchecked and holds because the engine passes itself as the handler; running this loop
        // with another kind of handler would be undefined behaviour.
        auto& engine = static_cast<Engine&>(handler);
        handler.on_resumed(*this);
        drain(handler);
        for (auto& step : steps) {
            // Once a step or a message has asked for the exit, the remaining steps are skipped,
            // including the Shutdown that `run_scripted` appends.
            if (exiting) {
                break;
            }
            step(engine, *this);
            drain(handler);
        }
        // Tested after the steps but before waiting for messages, so a failing loop returns at
        // once and needs no Shutdown in its script.
        if (failure) {
            proxy_->close();
            return util::Error::text(*failure);
        }
        // With the steps used up, the loop lives on what the hub delivers. In a normal script that
        // includes the Shutdown sent by the last step, whose handling calls `exit`; if that was
        // already drained, this body is not entered.
        while (!exiting) {
            SharedMessage message = proxy_->wait_one();
            if (!message) {
                proxy_->close();
                return util::Error::text("the scripted loop was never asked to exit");
            }
            handler.on_user_message(*this, std::move(message));
        }
        proxy_->close();
        return util::Ok();
    }

    std::vector<Step> steps;
    std::optional<std::string> failure;  // run returns this error after the steps
    bool fail_window = false;
    bool exiting = false;
    // Created with the loop so that a test can copy the pointer before the loop disappears into
    // the engine.
    std::shared_ptr<LoopRecord> record = std::make_shared<LoopRecord>();

  private:
    void drain(platform::EventLoopHandler& handler) {
        // Works on one batch: a message sent while the batch is handled waits for the next drain
        // or for the closing loop in `run`. If a message asks for the exit, the rest of its batch
        // is dropped, as messages behind a Shutdown should not be handled.
        for (auto& message : proxy_->take_all()) {
            if (exiting) {
                return;
            }
            handler.on_user_message(*this, std::move(message));
        }
    }

    std::shared_ptr<FakeProxy> proxy_ = std::make_shared<FakeProxy>();
};

// What the application's handler saw, in order.
struct Seen {
    std::vector<EngineMessage> messages;

    // The update thread's Ticks arrive whenever a step runs, and so does the Execute the
    // render thread announces to all after Init, so they are left out.
    std::vector<std::string_view> names() const {
        std::vector<std::string_view> out;
        for (const auto& m : messages) {
            // `delivered_to_workers` tells the two kinds of Execute apart. One sent to all carries
            // the mark and is left out, since its timing varies; one given to the main thread by
            // `handle(msg::Execute{})` does not, and stays in the list.
            if (!m.is<msg::Tick>() && !(m.is<msg::Execute>() && m.delivered_to_workers)) {
                out.push_back(m.name());
            }
        }
        return out;
    }
    // Copies the payloads of one kind in order of arrival. Nothing is filtered here, so
    // `all<msg::Execute>()` also returns the announced ones that `names` leaves out.
    template <class V>
    std::vector<V> all() const {
        std::vector<V> out;
        for (const auto& m : messages) {
            if (const V* v = m.get_if<V>()) {
                out.push_back(*v);
            }
        }
        return out;
    }
};

using Hook = std::function<void(const EngineMessage&, Engine&)>;

// `seen` is captured by reference and has to outlive the run. The hook goes first because the
// message is moved into the list afterwards, so a hook sees it whole but does not yet find it in
// `seen`.
MessageHandler recording(Seen& seen, Hook hook = {}) {
    return [&seen, hook = std::move(hook)](EngineMessage message, Engine& engine) {
        if (hook) {
            hook(message, engine);
        }
        seen.messages.push_back(std::move(message));
    };
}

// Ends a service-mode run that would wait forever if the behaviour under test were broken.
class Watchdog {
  public:
    // The timer starts with the object, so create it right before the run. The thread shares
    // ownership of the hub and can send even if the engine has dropped its own pointer.
    explicit Watchdog(std::shared_ptr<const MessageHub> hub)
        : thread_([this, hub = std::move(hub)] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, std::chrono::seconds(20), [&] { return done_; })) {
                  // Set before the Shutdown goes out: by the time the run ends because of it,
                  // `fired` already tells the truth. It is atomic because the test's thread reads
                  // it without the lock.
                  fired_ = true;
                  hub->send(MessageTarget::Main, msg::Shutdown{});
              }
          }) {}
    // Setting `done_` under the mutex keeps the wakeup from being lost between the waiter's check
    // and its sleep. The join is needed because destroying a joinable std::thread ends the
    // process, and because the thread uses the members that go away next.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // It had to end the run.
    bool fired() const { return fired_; }

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;  // last: starts once the rest exists
};

// Addressed to all, so the workers receive it straight from the hub and the main thread does not
// forward it a second time. The main thread's copy arrives through the loop's proxy.
void send_shutdown(Engine& engine, FakeEventLoop&) {
    engine.hub->send(MessageTarget::All, msg::Shutdown{});
}

Rect4 rect(float x, float y, float w, float h) {
    return {x, y, w, h};
}

// Keeps the process-wide divider settings of one test from leaking into the next.
class EngineTest : public ::testing::Test {
  protected:
    // Starts from neutral dividers, so a render rect equals the viewport unless the test itself
    // sets something else. The previous values are kept and put back in `TearDown`.
    void SetUp() override {
        scaling_ = scene_scaling_enabled();
        divider_ = resolution_divider();
        auto_factor_ = auto_divider();
        set_scene_scaling(true);
        set_resolution_divider(1.0f);
        set_auto_divider(1.0f);
    }
    void TearDown() override {
        set_scene_scaling(scaling_);
        set_resolution_divider(divider_);
        set_auto_divider(auto_factor_);
    }

    // Runs an engine on a scripted loop; the script ends with Shutdown sent to all threads.
    util::Result<void> run_scripted(std::vector<FakeEventLoop::Step> steps,
                                    WindowConfig config = {}, Engine::IconBytes icon = std::nullopt,
                                    Hook hook = {}) {
        auto fake = std::make_unique<FakeEventLoop>();
        // Copied now because the loop is moved into the engine below. `shared` is likewise taken
        // before `run` consumes the engine; it keeps the state alive for the checks that follow a
        // run.
        record = fake->record;
        fake->steps = std::move(steps);
        // Appended to each script, so an empty list of steps still gives a run that starts, shuts
        // down and ends.
        fake->steps.emplace_back(send_shutdown);
        Engine engine =
            Engine::with_event_loop(std::move(fake), std::move(icon), std::move(config));
        shared = engine.shared;
        return std::move(engine).run(recording(seen, std::move(hook)));
    }

    LogCapture log;
    Seen seen;
    std::shared_ptr<LoopRecord> record;  // of the last run_scripted
    SharedEngineState shared;

  private:
    bool scaling_ = true;
    float divider_ = 1.0f;
    float auto_factor_ = 1.0f;
};

// Calls the engine directly on the loop's thread, past the hub, so the message carries no mark of
// having reached the workers. The closure holds its message as const and cannot move from it,
// hence the clone.
FakeEventLoop::Step handle(EngineMessage message) {
    return [message = std::move(message)](Engine& engine, FakeEventLoop&) {
        engine.handle_message(message.clone());
    };
}

// Builds a step that reports one window event as the platform would. The event reaches
// `on_window_event` before the step returns; messages it puts on the queue are handled in the
// drain that follows.
FakeEventLoop::Step window_event(Event::Kind kind) {
    return [kind = std::move(kind)](Engine& engine, FakeEventLoop& loop) {
        engine.on_window_event(loop, Event{kind});
    };
}

// The aspect is computed here, so a height of 0 would give an infinity or NaN. The test with a
// zero side therefore fills in its Resize by hand.
msg::Resize resize(float w, float h, float scale = 1.0f, float rotation = 0.0f) {
    return msg::Resize{w, h, w / h, scale, rotation};
}

// ---------------------------------------------------------------------------------------------
// Resize steps

TEST_F(EngineTest, ResizeWithAZeroSideChangesNothingButTheHandlerSeesIt) {
    ASSERT_TRUE(run_scripted({handle(msg::Resize{0.0f, 600.0f, 0.0f, 1.0f, 0.0f})}).ok());
    EXPECT_THAT(seen.names(), ElementsAre("Init", "Resize", "Shutdown"));
    const auto state = shared->read();
    EXPECT_EQ(state->viewport, Rect4{});
    // A divider of 0 is the state before a size was applied; the smallest effective divider is 1.
    // Together with the empty viewport it shows that the resize was not applied in part either.
    EXPECT_EQ(state->render_divider, 0.0f);
}

TEST_F(EngineTest, RepeatedResizeAppliesOnlyWhenSizeDividerOrRotationChanged) {
    ASSERT_TRUE(run_scripted({
                                 handle(resize(1920, 1080)),              // first: always applies
                                 handle(resize(1920, 1080)),              // identical
                                 handle(resize(1920, 1080, 2.0f)),        // scale alone
                                 handle(resize(1920, 1080, 1.0f, 1.0f)),  // rotation
                             })
                    .ok());
    // Four Resizes but two changes: the first and the one with a new rotation. The second is
    // identical and the third differs in scale alone, which is not enough. A ViewportChanged comes
    // after the Resize that caused it, because the handler sees the original message first.
    EXPECT_THAT(seen.names(), ElementsAre("Init", "Resize", "ViewportChanged", "Resize", "Resize",
                                          "Resize", "ViewportChanged", "Shutdown"));
    const auto changes = seen.all<msg::ViewportChanged>();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].viewport, rect(0, 0, 1920, 1080));
    EXPECT_EQ(changes[0].ui_viewport, rect(0, 0, 1920, 1080));
    EXPECT_EQ(changes[0].scene_viewport, rect(0, 0, 1920, 1080));
    EXPECT_EQ(changes[0].render_rect, rect(0, 0, 1920, 1080));
    EXPECT_FLOAT_EQ(changes[0].aspect, 1920.0f / 1080.0f);
    EXPECT_EQ(changes[1].rotation, 1.0f);
    EXPECT_EQ(shared->read()->render_divider, 1.0f);
}

TEST_F(EngineTest, RenderRectIsTheViewportOverTheEffectiveDividerRounded) {
    struct Case {
        float divider;
        Rect4 render_rect;
    };
    // With 1.75 the division is not exact: 1920 / 1.75 = 1097.14 and 1080 / 1.75 = 617.14, rounded
    // to 1097 and 617. The UI viewport keeps the full size throughout.
    for (const Case& c : {Case{1.5f, rect(0, 0, 1280, 720)}, Case{1.75f, rect(0, 0, 1097, 617)},
                          Case{4.0f, rect(0, 0, 480, 270)}}) {
        SCOPED_TRACE(c.divider);
        set_resolution_divider(c.divider);
        // The fixture's list would otherwise keep growing over the rounds, since each one runs a
        // new engine into the same `seen`.
        seen = {};
        ASSERT_TRUE(run_scripted({handle(resize(1920, 1080))}).ok());
        const auto state = shared->read();
        EXPECT_EQ(state->render_rect, c.render_rect);
        EXPECT_EQ(state->ui_viewport, rect(0, 0, 1920, 1080));
        EXPECT_EQ(state->render_divider, c.divider);
    }
}

TEST_F(EngineTest, SceneScalingOffIgnoresTheDivider) {
    set_resolution_divider(2.0f);
    set_scene_scaling(false);
    ASSERT_TRUE(run_scripted({handle(resize(1920, 1080))}).ok());
    EXPECT_EQ(shared->read()->render_rect, rect(0, 0, 1920, 1080));
}

TEST_F(EngineTest, RefreshViewportReappliesTheSizeWithTheNewDivider) {
    ASSERT_TRUE(run_scripted({
                                 handle(resize(1920, 1080)),
                                 [](Engine& engine, FakeEventLoop&) {
                                     // Storing a divider does not touch the viewport by itself.
                                     // The refresh makes the engine build a Resize from the size
                                     // it remembers and apply it although size and rotation are
                                     // the same, because the divider now differs.
                                     set_resolution_divider(2.0f);
                                     engine.handle_message(msg::RefreshViewport{});
                                 },
                             })
                    .ok());
    // The rebuilt Resize is handled while RefreshViewport is still being processed, so the handler
    // sees it first and the refresh after it. The resulting change comes last, with 1920 / 2 = 960
    // and 1080 / 2 = 540.
    EXPECT_THAT(seen.names(), ElementsAre("Init", "Resize", "ViewportChanged", "Resize",
                                          "RefreshViewport", "ViewportChanged", "Shutdown"));
    const auto rebuilt = seen.all<msg::Resize>().at(1);
    EXPECT_EQ(rebuilt.width, 1920.0f);
    EXPECT_EQ(rebuilt.height, 1080.0f);
    EXPECT_EQ(seen.all<msg::ViewportChanged>().at(1).render_rect, rect(0, 0, 960, 540));
}

TEST_F(EngineTest, SetViewportStoresRectsAndAFlatUiRectGivesAspectOne) {
    ASSERT_TRUE(
        run_scripted({handle(msg::SetViewport{rect(0, 0, 300, 0), rect(10, 20, 30, 40), 1.5f})})
            .ok());
    EXPECT_THAT(seen.names(), ElementsAre("Init", "SetViewport", "ViewportChanged", "Shutdown"));
    const auto change = seen.all<msg::ViewportChanged>().at(0);
    // The UI rect is 300 wide and 0 high, so width over height would be infinite. The aspect falls
    // back to 1 while the rect itself is passed on as given.
    EXPECT_EQ(change.aspect, 1.0f);
    EXPECT_EQ(change.ui_viewport, rect(0, 0, 300, 0));
    EXPECT_EQ(change.scene_viewport, rect(10, 20, 30, 40));
    EXPECT_EQ(change.scale_factor, 1.5f);
}

TEST(EngineRounding, HalfwayValuesGoToEvenAndHugeOnesStay) {
    // A tie goes to the even neighbour, so 1.5 and 2.5 both give 2. At 3e7 a float has no
    // fractional bits left (that starts at 2^23, about 8.4 million), and the value has to come
    // back unchanged.
    EXPECT_EQ(round_half_even(0.5f), 0.0f);
    EXPECT_EQ(round_half_even(1.5f), 2.0f);
    EXPECT_EQ(round_half_even(2.5f), 2.0f);
    EXPECT_EQ(round_half_even(-2.5f), -2.0f);
    EXPECT_EQ(round_half_even(1097.14f), 1097.0f);
    EXPECT_EQ(round_half_even(3e7f), 3e7f);
}

// ---------------------------------------------------------------------------------------------
// Window event handler

TEST_F(EngineTest, WindowEventsBecomeMessages) {
    ASSERT_TRUE(run_scripted({
                                 window_event(Event::Resized{0, 0}),  // minimised: nothing
                                 window_event(Event::Resized{1280, 720}),
                                 window_event(Event::RedrawRequested{}),
                                 window_event(Event::CursorMoved{10.5, 20.0}),
                                 [](Engine& engine, FakeEventLoop& loop) {
                                     engine.on_device_event(
                                         loop, platform::DeviceEvent{
                                                   platform::DeviceEvent::MouseMotion{3.0, -4.0}});
                                 },
                                 window_event(Event::Focused{true}),
                                 handle(msg::Execute{}),
                             })
                    .ok());
    // The 0 x 0 size leaves no Resize, and RedrawRequested adds no entry of its own to this list.
    // The two WindowEvents are the cursor move and the focus change, with the device motion
    // between them.
    EXPECT_THAT(seen.names(), ElementsAre("Init", "Resize", "ViewportChanged", "WindowEvent",
                                          "RawDeviceInput", "WindowEvent", "Execute", "Shutdown"));
    const auto size = seen.all<msg::Resize>().at(0);
    EXPECT_EQ(size.width, 1280.0f);
    EXPECT_EQ(size.height, 720.0f);
    EXPECT_FLOAT_EQ(size.aspect, 1280.0f / 720.0f);
    EXPECT_EQ(size.scale_factor, 2.0f);  // the window's
    const auto cursor = seen.all<msg::WindowEvent>().at(0);
    ASSERT_TRUE(cursor.event);
    EXPECT_TRUE(cursor.event->is<Event::CursorMoved>());
    const auto motion = seen.all<msg::RawDeviceInput>().at(0);
    EXPECT_EQ(motion.dx, 3.0);
    EXPECT_EQ(motion.dy, -4.0);
    // The position is kept as the event reported it; the window's scale of 2 is not applied.
    EXPECT_EQ(shared->read()->pointer, std::make_pair(10.5f, 20.0f));
    // One redraw per Execute, the render thread's own after Init among them.
    EXPECT_EQ(record->last_window->redraws, static_cast<int>(seen.all<msg::Execute>().size()));
}

// A window out of sight draws nothing: minimised (0 x 0, as most systems report it) or
// unmapped, the workers are paused; an Execute from anywhere while it is hidden is followed by
// a Pause; only once it is both mapped and sized again do they resume.
TEST_F(EngineTest, AWindowOutOfSightPausesTheWorkersUntilItShowsAgain) {
    // What the render thread was told, in its order: P for Pause, E for Execute.
    const auto render_orders = [&] {
        std::string orders;
        // The orders arrive on the render thread, where no hook of the test runs, so its log lines
        // serve as the record. Changing the wording of those two messages means changing the
        // searches here.
        for (const std::string& line : log.lines()) {
            if (line.find("Render thread: Pause signal received.") != std::string::npos) {
                orders += 'P';
            } else if (line.find("Render thread: Execute signal received") != std::string::npos) {
                orders += 'E';
            }
        }
        return orders;
    };
    // The render thread's own Execute after Init reaches the main thread in the drain after
    // the first step, while the window still shows.
    const auto render_started = [&](Engine&, FakeEventLoop&) {
        // Without this wait the script could hide the window before the render thread's first
        // Execute, and the string of orders would vary from run to run. The poll gives up after
        // 2000 rounds of 5 ms, about ten seconds, and leaves the verdict to the comparison below.
        for (int i = 0; i < 2000 && render_orders().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    ASSERT_TRUE(run_scripted({
                                 render_started,
                                 window_event(Event::Resized{1280, 720}),
                                 window_event(Event::Resized{0, 0}),
                                 handle(msg::Execute{}),
                                 window_event(Event::Visibility{false}),
                                 window_event(Event::Resized{1280, 720}),  // still unmapped
                                 window_event(Event::Visibility{true}),
                                 window_event(Event::Visibility{true}),
                             })
                    .ok());
    // Started; paused once hidden; the Execute while hidden is paused again at once; resumed
    // once mapped and sized.
    EXPECT_EQ(render_orders(), "EPEPE");
    EXPECT_TRUE(log.in_order({"Window out of sight: drawing paused",
                              "Window shown: drawing resumed", "Execution ended."}));
    const auto lines = log.lines();
    // The script maps the window twice in a row, yet the resumption is announced once: a window
    // that already shows is not resumed again.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("Window shown") != std::string::npos;
                            }),
              1);

    // The capture tool reads its frames back: it draws on whatever the window shows.
    WindowConfig capture;
    capture.pause_when_hidden = false;
    // The fixture's capture spans both runs, and the first one did log pauses. Lines from this
    // index on belong to the second run alone.
    const std::size_t mark = log.lines().size();
    ASSERT_TRUE(
        run_scripted({window_event(Event::Resized{0, 0}), window_event(Event::Visibility{false})},
                     capture)
            .ok());
    const auto later = log.lines();
    EXPECT_TRUE(std::none_of(later.begin() + static_cast<std::ptrdiff_t>(mark), later.end(),
                             [](const std::string& line) {
                                 return line.find("Pause signal received") != std::string::npos;
                             }));
}

TEST_F(EngineTest, ClosingTheWindowShutsDownInOrder) {
    ASSERT_TRUE(run_scripted({window_event(Event::CloseRequested{})}).ok());
    EXPECT_THAT(seen.names(), ElementsAre("Init", "Shutdown"));
    EXPECT_TRUE(log.in_order({"Main thread: Shutdown signal received.", "Render thread joined.",
                              "Update thread joined.", "Execution ended."}));
    // The workers write these lines from their own threads, at no fixed place among the main
    // thread's lines, so their presence is checked and not their order.
    EXPECT_TRUE(log.contains("Update thread: Shutdown signal received."));
    EXPECT_TRUE(log.contains("Render thread shutting down."));
}

TEST_F(EngineTest, UserShutdownExitsTheEventLoop) {
    ASSERT_TRUE(run_scripted({}).ok());
    EXPECT_TRUE(log.in_order({"Engine received Shutdown signal. Exiting event loop.",
                              "Main thread: Shutdown signal received.", "Execution ended."}));
}

TEST_F(EngineTest, ResumedCreatesTheWindowFromTheConfigOnce) {
    WindowConfig config;
    config.title = "Preview";
    config.frame_limit_mode = 1;
    config.fps_cap = 30.0f;
    config.width = 640;
    config.height = 480;
    config.visible = false;
    config.resizable = false;
    config.borderless = true;
    std::uintptr_t init_handle = 0;
    const Hook hook = [&](const EngineMessage& m, Engine&) {
        // A source may be absent, so it is tested before use. The handle is read during the call
        // and kept as a plain number, which stays valid however long the window itself lives.
        if (const auto* init = m.get_if<msg::Init>(); init && init->window_source) {
            init_handle = init->window_source->window_handle();
        }
    };
    // An icon that cannot be decoded must not stop the window: the run still succeeds, the
    // attributes carry no icon, and the failure is only logged.
    const std::vector<std::uint8_t> not_an_image{1, 2, 3};
    // The loop calls `on_resumed` itself before the steps, so this is the second call. One window
    // and a single Init show that it changed nothing.
    ASSERT_TRUE(run_scripted({[](Engine& engine, FakeEventLoop& l) { engine.on_resumed(l); }},
                             config, not_an_image, hook)
                    .ok());
    EXPECT_EQ(record->windows_created, 1);
    const auto& attributes = record->last_window->attributes;
    EXPECT_EQ(attributes.title, "Preview");
    EXPECT_EQ(attributes.width, 640u);
    EXPECT_EQ(attributes.height, 480u);
    EXPECT_FALSE(attributes.visible);
    EXPECT_FALSE(attributes.resizable);
    EXPECT_TRUE(attributes.borderless);
    EXPECT_FALSE(attributes.icon.has_value());
    EXPECT_TRUE(record->last_window->minimised);
    EXPECT_TRUE(log.contains("Failed to decode window icon"));
    EXPECT_EQ(init_handle, 0x5eedu);
    EXPECT_THAT(seen.names(), ElementsAre("Init", "Shutdown"));
    const auto state = shared->read();
    EXPECT_EQ(state->frame_limit_mode, 1);
    EXPECT_EQ(state->fps_cap, 30.0f);
}

TEST_F(EngineTest, DefaultWindowIsKorvelAt1280x720) {
    ASSERT_TRUE(run_scripted({}).ok());
    const auto& attributes = record->last_window->attributes;
    EXPECT_EQ(attributes.title, "Korvel");
    EXPECT_EQ(attributes.width, 1280u);
    EXPECT_EQ(attributes.height, 720u);
    EXPECT_TRUE(attributes.visible);
    EXPECT_TRUE(attributes.resizable);
    EXPECT_FALSE(attributes.borderless);
    EXPECT_FALSE(record->last_window->minimised);
}

TEST_F(EngineTest, SuspendPausesBeforeTheWindowIsReleased) {
    // Both flags start with the opposite of the expected value, so a hook or step that does not
    // run makes the test fail.
    bool window_at_pause = false;
    bool window_after = true;
    const Hook hook = [&](const EngineMessage& m, Engine& engine) {
        if (m.is<msg::Pause>()) {
            // Asked from within the Pause, because that moment cannot be inspected later: by the
            // following step the window has already been released.
            window_at_pause = engine.window() != nullptr;
        }
    };
    ASSERT_TRUE(run_scripted({[](Engine& engine, FakeEventLoop& l) { engine.on_suspended(l); },
                              [&](Engine& engine, FakeEventLoop&) {
                                  window_after = engine.window() != nullptr;
                              }},
                             {}, std::nullopt, hook)
                    .ok());
    EXPECT_THAT(seen.names(), ElementsAre("Init", "Pause", "Shutdown"));
    EXPECT_TRUE(window_at_pause);
    EXPECT_FALSE(window_after);
    EXPECT_TRUE(
        log.in_order({"App suspended - triggering Pause", "Main thread: Pause signal received."}));
}

// ---------------------------------------------------------------------------------------------
// Faults of the main loop: the workers never outlive a failed run.

TEST_F(EngineTest, FailingEventLoopStopsAndJoinsTheWorkers) {
    auto fake = std::make_unique<FakeEventLoop>();
    // `run_scripted` has no way to set this, so the engine is built by hand and without a Shutdown
    // in its script. The error comes right after the window was created, and the engine has to
    // stop the workers on its own.
    fake->failure = "display connection lost";
    Engine engine = Engine::with_event_loop(std::move(fake), std::nullopt, {});
    const auto result = std::move(engine).run(recording(seen));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "display connection lost");
    EXPECT_TRUE(log.contains("Update thread: Shutdown signal received."));
    EXPECT_TRUE(log.in_order({"Render thread joined.", "Update thread joined."}));
}

TEST_F(EngineTest, WindowThatCannotBeCreatedStopsTheMainThreadAfterTheWorkers) {
    auto fake = std::make_unique<FakeEventLoop>();
    fake->fail_window = true;
    Engine engine = Engine::with_event_loop(std::move(fake), std::nullopt, {});
    // The panic leaves `run` as an exception on the calling thread. Finding both joins in the log
    // afterwards shows that the workers were finished off before the exception got out.
    EXPECT_THROW((void)std::move(engine).run(recording(seen)), util::Panic);
    EXPECT_TRUE(log.in_order({"Render thread joined.", "Update thread joined."}));
}

TEST_F(EngineTest, PanickedWorkerMakesRunFail) {
    Engine engine = Engine::new_service({});
    // A writer that dies holding the lock poisons it; the update thread's next read stops it.
    std::thread([state = engine.shared] {
        // The guard is destroyed while the exception unwinds, and that marks the lock. The catch
        // has to be inside the thread, since an exception that leaves a thread's function calls
        // std::terminate. Joining at once makes sure the lock is poisoned and released before the
        // engine starts.
        try {
            auto guard = state->write();
            throw 1;
        } catch (int) {
        }
    }).join();
    ASSERT_TRUE(engine.shared->is_poisoned());
    // Both workers read the record; the first to stop takes the engine down with it, and
    // the other may stop too or end on the Shutdown.
    const Watchdog watchdog(engine.hub);
    const auto result = std::move(engine).run(recording(seen));
    EXPECT_FALSE(watchdog.fired());
    ASSERT_FALSE(result.ok());
    // A substring, because the text in front names the worker, and either one may be the first to
    // read the record.
    EXPECT_THAT(result.error().message(), HasSubstr("thread panicked: EngineShared lock poisoned"));
    EXPECT_TRUE(log.in_order(
        {"thread panicked!", "Panic msg: EngineShared lock poisoned", "Execution ended."}));
}

// A worker that stops by throwing takes the engine down as Shutdown does: nobody has to send
// one, the other worker is joined, and run fails naming the thread.

// The render thread asks for the handles when it builds a surface on Init.
struct ThrowingSource final : platform::WindowHandleSource {
    platform::NativeHandle window_handle() const override { util::panic("no surface today"); }
    platform::NativeHandle display_handle() const override { return 0; }
    std::string debug_text() const override { return "throwing"; }
    double scale_factor() const override { return 1.0; }
};

// Only the update thread steps a scene's UI.
class ThrowingUi final : public SceneUi {
  public:
    bool handle_message(const EngineMessage&, Scene&, const MessageHub&) override { return false; }
    bool update(float) override { util::panic("no step today"); }
    void layout(const MessageHub&, Scene&) override {}
    // There is no state to carry over, so a copy is simply a new object that throws in the same
    // way.
    std::unique_ptr<SceneUi> clone() const override { return std::make_unique<ThrowingUi>(); }
    std::optional<glm::vec2> pointer_position() const override { return std::nullopt; }
    void set_pointer_position(std::optional<glm::vec2>) override {}
    std::optional<vulkan::RenderTargetPlacement> resolve_anchor(const vulkan::UiAnchor&,
                                                                std::uint64_t) const override {
        return std::nullopt;
    }
    void reset_node_states() override {}
};

// Queued on the hub before the run starts. The main thread finds it there, handles it like any
// Init and passes it to the render thread, which then calls the throwing `window_handle`.
void break_render_thread(Engine& engine) {
    engine.hub->send(MessageTarget::Main, msg::Init{std::make_shared<const ThrowingSource>()});
}

// Puts a scene in place whose UI throws on its first update. The write guard ends with this
// function, so the registry is not locked when the engine runs.
void break_update_thread(Engine& engine) {
    auto registry = engine.scenes->write();
    Scene scene(1, CameraOrthographic(0, 0, 1, 1, -1, 1, 0, false));
    scene.ui = std::make_unique<ThrowingUi>();
    registry->insert(std::move(scene));
    registry->order = {1};
}

TEST_F(EngineTest, AWorkerThatThrowsShutsTheEngineDownByItself) {
    // The main thread joins the render thread before the update thread, and a panic is logged at
    // its thread's turn. So the render thread's panic stands before "Update thread joined.", and
    // the update thread's panic after "Render thread joined.".
    const struct {
        void (*breaks)(Engine&);
        const char* failure;  // begins the error run returns
        std::vector<std::string_view> log;
    } cases[] = {
        {break_render_thread,
         "render thread panicked: no surface today",
         {"Render thread panicked!", "Panic msg: no surface today", "Update thread joined.",
          "Execution ended."}},
        {break_update_thread,
         "update thread panicked: no step today",
         {"Render thread joined.", "Update thread panicked!", "Panic msg: no step today",
          "Execution ended."}},
    };
    for (const auto& c : cases) {
        for (const bool service : {true, false}) {
            SCOPED_TRACE(std::string(c.failure) + (service ? ", service mode" : ", window"));
            // A capture for each round, so that lines from the engine of an earlier round cannot
            // satisfy the order check.
            const LogCapture run_log;
            // Without a Shutdown of the engine's own, the watchdog's or the scripted loop's
            // bound (twenty seconds) ends the run, with another result.
            Engine engine = service ? Engine::new_service({})
                                    : Engine::with_event_loop(std::make_unique<FakeEventLoop>(),
                                                              std::nullopt, {});
            c.breaks(engine);
            const Watchdog watchdog(engine.hub);
            const auto result = std::move(engine).run(recording(seen));
            ASSERT_FALSE(result.ok());
            EXPECT_THAT(result.error().message(), ::testing::StartsWith(c.failure));
            EXPECT_FALSE(watchdog.fired());
            EXPECT_TRUE(run_log.in_order(c.log));
        }
    }
}

// A worker held where no message reaches it (inside the driver, say) is given up at the
// shutdown deadline: run names it and fails instead of waiting for ever. The test's gate
// stands for the driver; it is opened only after run has returned.

class Gate {
  public:
    // Announces that the caller has arrived, then blocks with no time limit until `open`. As
    // `open_` is not reset, later calls pass straight through; a `HeldUi` that is updated again
    // after the release is not held a second time.
    void hold() {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Returns false after twenty seconds instead of blocking for ever. The closer threads below
    // ignore the result and send their Shutdown either way, so the run still ends if the worker
    // did not arrive.
    bool wait_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return held_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    // Serves two conditions, `held_` and `open_`, with waiters on both sides. That is why
    // notify_all is used: a single wakeup could go to a waiter whose condition has not changed.
    std::condition_variable changed_;
    bool held_ = false;
    bool open_ = false;
};

// Held inside a wait the driver's own bound limits, when one is given.
struct HeldSource final : platform::WindowHandleSource {
    explicit HeldSource(std::shared_ptr<Gate> g,
                        std::optional<std::chrono::nanoseconds> bound = std::nullopt)
        : gate(std::move(g)), driver_bound(bound) {}
    platform::NativeHandle window_handle() const override {
        // Declared outside the `if` so that it lives until the function returns and covers the
        // whole time in `hold`. Without a bound it stays empty, and the thread looks like one that
        // is stuck with no known end.
        std::optional<util::BoundedWait> wait;
        if (driver_bound) {
            wait.emplace(*driver_bound);
        }
        gate->hold();
        return 0;
    }
    platform::NativeHandle display_handle() const override { return 0; }
    std::string debug_text() const override { return "held"; }
    double scale_factor() const override { return 1.0; }
    // Shared because the held thread can still be inside `hold` after `run` has given up on it,
    // when the engine's other objects may already be gone.
    std::shared_ptr<Gate> gate;
    std::optional<std::chrono::nanoseconds> driver_bound;
};

class HeldUi final : public SceneUi {
  public:
    explicit HeldUi(std::shared_ptr<Gate> g) : gate_(std::move(g)) {}
    bool handle_message(const EngineMessage&, Scene&, const MessageHub&) override { return false; }
    bool update(float) override {
        gate_->hold();
        return false;
    }
    void layout(const MessageHub&, Scene&) override {}
    // The copy uses the same gate, so it makes no difference which copy of the scene gets updated:
    // one `open` releases them all.
    std::unique_ptr<SceneUi> clone() const override { return std::make_unique<HeldUi>(gate_); }
    std::optional<glm::vec2> pointer_position() const override { return std::nullopt; }
    void set_pointer_position(std::optional<glm::vec2>) override {}
    std::optional<vulkan::RenderTargetPlacement> resolve_anchor(const vulkan::UiAnchor&,
                                                                std::uint64_t) const override {
        return std::nullopt;
    }
    void reset_node_states() override {}

  private:
    std::shared_ptr<Gate> gate_;
};

// The Init goes through the main thread to the render thread, which then blocks in
// `window_handle`. The gate is shared, so the test can open it after `run` has returned.
void hold_render_thread(Engine& engine, const std::shared_ptr<Gate>& gate) {
    engine.hub->send(MessageTarget::Main, msg::Init{std::make_shared<const HeldSource>(gate)});
}

// Past the wait's bound the device counts as stalled: a wait still held then is held for good.
void hold_render_thread_past_its_bound(Engine& engine, const std::shared_ptr<Gate>& gate) {
    // 100 ms is half the shutdown limit of 200 ms that the test sets, so the bound does not buy
    // the thread extra time and the result is the same as without one.
    engine.hub->send(MessageTarget::Main, msg::Init{std::make_shared<const HeldSource>(
                                              gate, std::chrono::milliseconds(100))});
}

// The held counterpart of `break_update_thread`: the same scene and order, but its UI blocks in
// the first update. Here too the registry is unlocked again on return.
void hold_update_thread(Engine& engine, const std::shared_ptr<Gate>& gate) {
    auto registry = engine.scenes->write();
    Scene scene(1, CameraOrthographic(0, 0, 1, 1, -1, 1, 0, false));
    scene.ui = std::make_unique<HeldUi>(gate);
    registry->insert(std::move(scene));
    registry->order = {1};
}

TEST_F(EngineTest, AWorkerThatNeverEndsIsNamedAtTheShutdownDeadlineAndRunFails) {
    const struct {
        void (*holds)(Engine&, const std::shared_ptr<Gate>&);
        const char* name;
        const char* other_joined;
    } cases[] = {
        {hold_render_thread, "render", "Update thread joined."},
        {hold_render_thread_past_its_bound, "render", "Update thread joined."},
        {hold_update_thread, "update", "Render thread joined."},
    };
    for (const auto& c : cases) {
        for (const bool service : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (service ? ", service mode" : ", window"));
            const LogCapture run_log;
            auto gate = std::make_shared<Gate>();
            Engine engine = service ? Engine::new_service({})
                                    : Engine::with_event_loop(std::make_unique<FakeEventLoop>(),
                                                              std::nullopt, {});
            std::vector<std::string> overdue;
            // The deadline is a process-wide setting and its callback refers to the local
            // `overdue`. It therefore has to be replaced before this round's variables go out of
            // scope.
            set_shutdown_deadline(
                {std::chrono::milliseconds(200),
                 [&overdue](const std::vector<std::string>& names) { overdue = names; }});
            c.holds(engine, gate);
            // A weak pointer does not keep the state alive. While the given-up thread still holds
            // the state it does not expire, which makes it a means to see from outside when that
            // thread has ended.
            const std::weak_ptr<EngineSharedLock> state = engine.shared;
            // The test's own thread is busy inside `run`, so another one has to send the Shutdown.
            // It waits for the gate first: a Shutdown that came earlier could end the worker
            // before it was held, and nothing would be overdue.
            std::thread closer([gate, hub = engine.hub] {
                gate->wait_held();
                hub->send(MessageTarget::Main, msg::Shutdown{});
            });
            const auto result = std::move(engine).run(recording(seen));
            closer.join();
            // Done before the first ASSERT, which returns from the test on failure and would
            // otherwise leave the short limit and the callback in force for later tests.
            set_shutdown_deadline({});
            ASSERT_FALSE(result.ok());
            const std::string named = std::string("the ") + c.name + " thread";
            EXPECT_EQ(result.error().message(), "shutdown overdue: " + named + " did not finish");
            EXPECT_THAT(overdue, ElementsAre(c.name));
            // The healthy worker is joined before the overdue one is reported, even when the
            // render thread is the one held. One stuck thread does not keep the other from ending
            // in an orderly way.
            EXPECT_TRUE(run_log.in_order(
                {c.other_joined, "Shutdown overdue: " + named + " did not finish within 200 ms",
                 "Execution ended."}));
            // Let go, the thread ends on the Shutdown waiting in its channel.
            gate->open();
            // Waiting here also keeps a released thread from still running when the next round
            // sets up its engine. The state expires only after its last owner has gone.
            EXPECT_TRUE(
                korvel_test::eventually([&] { return state.expired(); }, std::chrono::seconds(20)));
        }
    }
}

// A worker that is slow but still gets on is waited for past the limit: the deadline counts
// from its last sign of progress.
TEST_F(EngineTest, AWorkerThatKeepsGettingOnIsWaitedForPastTheShutdownDeadline) {
    const LogCapture run_log;
    auto gate = std::make_shared<Gate>();
    Engine engine = Engine::new_service({});
    // The callback receives the names of overdue threads, so a single call means the worker was
    // given up too early. FAIL works here because the lambda returns void.
    set_shutdown_deadline({std::chrono::milliseconds(200),
                           [](const std::vector<std::string>&) { FAIL() << "taken for held"; }});
    hold_render_thread(engine, gate);
    std::thread closer([gate, hub = engine.hub] {
        gate->wait_held();
        hub->send(MessageTarget::Main, msg::Shutdown{});
        // Five times the limit in all, never more than a quarter of it without progress.
        for (int step = 0; step < 20; ++step) {
            // Called from the closer while the render thread sits in the gate: signs of progress
            // belong to the process, not to one thread. So the sign does not have to come from the
            // worker being waited for.
            util::note_progress();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        gate->open();
    });
    const auto result = std::move(engine).run(recording(seen));
    closer.join();
    set_shutdown_deadline({});
    EXPECT_TRUE(result.ok()) << result.error().message();
    EXPECT_TRUE(run_log.in_order({"Render thread joined.", "Execution ended."}));
}

// Where the steps between signs of progress took long of late (large frames under load), a
// wait of about as long without a sign is no hold: the deadline grows with the longest one.
TEST_F(EngineTest, AWorkerWhoseRecentStepsWereLongIsWaitedForAsLongAsAStep) {
    const LogCapture run_log;
    auto gate = std::make_shared<Gate>();
    Engine engine = Engine::new_service({});
    // Far shorter than the steps that follow. With this limit alone the worker would be given up
    // long before the gate opens.
    set_shutdown_deadline({std::chrono::milliseconds(100),
                           [](const std::vector<std::string>&) { FAIL() << "taken for held"; }});
    hold_render_thread(engine, gate);
    std::thread closer([gate, hub = engine.hub] {
        gate->wait_held();
        // Two steps of 400 ms each, then a shutdown that waits 600 ms for the next sign.
        util::note_progress();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        util::note_progress();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        util::note_progress();
        hub->send(MessageTarget::Main, msg::Shutdown{});
        // 600 ms is past both the 100 ms limit and the longest recorded step of 400 ms. The worker
        // must therefore be granted more than just the length of that step for this run to
        // succeed.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        gate->open();
    });
    const auto result = std::move(engine).run(recording(seen));
    closer.join();
    set_shutdown_deadline({});
    EXPECT_TRUE(result.ok()) << result.error().message();
    EXPECT_TRUE(run_log.in_order({"Render thread joined.", "Execution ended."}));
}

// A worker inside a wait that the driver's own bound limits (a present that waits for a frame
// a software driver draws slowly under load) gives no sign until the wait returns: it is not
// taken for held before that bound has passed.
TEST_F(EngineTest, AWorkerInsideABoundedDriverWaitIsWaitedForUpToItsBound) {
    const LogCapture run_log;
    auto gate = std::make_shared<Gate>();
    Engine engine = Engine::new_service({});
    set_shutdown_deadline({std::chrono::milliseconds(100),
                           [](const std::vector<std::string>&) { FAIL() << "taken for held"; }});
    // Short steps of late, so the deadline does not grow with the steps of earlier tests.
    auto at = std::chrono::steady_clock::now();
    // Counts to kRecentProgressSigns inclusive, which makes one sign more than the number kept.
    // Any long gap left by earlier tests is pushed out, and the gaps that remain are 1 ms. The
    // times are passed in rather than slept through, so the loop takes next to no time.
    for (std::size_t i = 0; i <= util::kRecentProgressSigns; ++i) {
        util::note_progress_at(at += std::chrono::milliseconds(1));
    }
    // The bound of one hour is far beyond the second the gate stays shut, so what is tested is
    // that the bound counts, not where it ends. The limit of 100 ms alone would have given the
    // worker up.
    engine.hub->send(MessageTarget::Main,
                     msg::Init{std::make_shared<const HeldSource>(gate, std::chrono::hours(1))});
    std::thread closer([gate, hub = engine.hub] {
        gate->wait_held();
        hub->send(MessageTarget::Main, msg::Shutdown{});
        // Ten times the limit without a sign, far within the wait's bound.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        gate->open();
    });
    const auto result = std::move(engine).run(recording(seen));
    closer.join();
    set_shutdown_deadline({});
    EXPECT_TRUE(result.ok()) << result.error().message();
    EXPECT_TRUE(run_log.in_order({"Render thread joined.", "Execution ended."}));
    // The bounded wait ends when `window_handle` returns. If it were still registered, its hour
    // would stretch the deadline of later shutdowns.
    EXPECT_EQ(util::longest_bounded_wait(), std::chrono::nanoseconds::zero());
}

// ---------------------------------------------------------------------------------------------
// Service mode

TEST_F(EngineTest, ServiceModeRunsUntilShutdownAndIgnoresWhatFollows) {
    WindowConfig config;
    config.frame_limit_mode = 1;
    config.fps_cap = 48.0f;
    Engine engine = Engine::new_service(config);
    {
        // The block releases the read lock before the run, whose threads use the same state. It
        // also shows that the configuration is already in the state before the engine has started.
        const auto state = engine.shared->read();
        EXPECT_EQ(state->frame_limit_mode, 1);
        EXPECT_EQ(state->fps_cap, 48.0f);
    }
    // Back is queued behind the Shutdown and must not reach the handler. If the queue were read on
    // after the Shutdown, Back would show up in the list of names.
    std::thread sender([hub = engine.hub] {
        hub->send(MessageTarget::Main, msg::Presence{1});
        hub->send(MessageTarget::Main, msg::Shutdown{});
        hub->send(MessageTarget::Main, msg::Back{});
    });
    auto result = std::move(engine).run(recording(seen));
    sender.join();
    ASSERT_TRUE(result.ok());
    // No Init here: service mode has no window, so nothing announces one.
    EXPECT_THAT(seen.names(), ElementsAre("Presence", "Shutdown"));
    EXPECT_TRUE(log.in_order({"Engine running in Service Mode. Manual event polling active.",
                              "Main thread: Shutdown signal received.", "Render thread joined.",
                              "Update thread joined.", "Execution ended."}));
    // The first run took the receiving end of the update channel, so the same engine cannot run
    // again. The inner catch checks the text and rethrows, because EXPECT_THROW by itself compares
    // only the type.
    EXPECT_THROW(
        {
            try {
                (void)std::move(engine).run(recording(seen));
            } catch (const util::Panic& e) {
                EXPECT_STREQ(e.what(), "Update RX already taken");
                throw;
            }
        },
        util::Panic);
}

TEST_F(EngineTest, HandlerSlotIsEmptyDuringTheCall) {
    Engine engine = Engine::new_service({});
    // The channels hold messages sent before the run, so no second thread is needed and the order
    // is fixed.
    engine.hub->send(MessageTarget::Main, msg::RawDeviceInput{});
    engine.hub->send(MessageTarget::Main, msg::Presence{2});
    engine.hub->send(MessageTarget::Main, msg::Shutdown{});
    const Hook nested = [](const EngineMessage& m, Engine& e) {
        if (m.is<msg::RawDeviceInput>()) {
            // The handler is taken out of the engine while it runs, so this nested call cannot
            // enter it again. Back is therefore missing from the recorded names.
            e.handle_message(msg::Back{});  // reaches no handler
        }
    };
    ASSERT_TRUE(std::move(engine).run(recording(seen, nested)).ok());
    // Presence shows the handler was put back after the call.
    EXPECT_THAT(seen.names(), ElementsAre("RawDeviceInput", "Presence", "Shutdown"));
}

TEST_F(EngineTest, ViewportRefreshReachesTheRunningEngine) {
    Engine engine = Engine::new_service({});
    engine.hub->send(MessageTarget::Main, resize(800, 600));
    const Hook hook = [](const EngineMessage& m, Engine& e) {
        if (m.is<msg::ViewportChanged>()) {
            set_resolution_divider(2.0f);
            // Goes through the hub that the running engine has registered, not through `e`. The
            // second ViewportChanged asks for yet another refresh, but by then the Shutdown sent
            // on RefreshViewport is already queued ahead of it, so that refresh is not seen and
            // the list of names stays fixed.
            request_viewport_refresh();
        } else if (m.is<msg::RefreshViewport>()) {
            e.hub->send(MessageTarget::Main, msg::Shutdown{});
        }
    };
    const Watchdog watchdog(engine.hub);
    ASSERT_TRUE(std::move(engine).run(recording(seen, hook)).ok());
    EXPECT_THAT(seen.names(), ElementsAre("Resize", "ViewportChanged", "Resize", "RefreshViewport",
                                          "ViewportChanged", "Shutdown"));
    // The divider of 2 was set during the first change and takes effect in the second: 800 / 2 =
    // 400 and 600 / 2 = 300.
    EXPECT_EQ(seen.all<msg::ViewportChanged>().at(1).render_rect, rect(0, 0, 400, 300));
}

// ---------------------------------------------------------------------------------------------
// Routing on the main thread, observed through a hub whose receiving ends the test holds.

struct TestChannel {
    TestChannel() {
        auto [tx, rx] = util::make_channel<SharedMessage>();
        sender = std::move(tx);
        receiver = std::move(rx);
    }
    // Takes out everything that is waiting, so a call reports what arrived since the previous one,
    // in order. It does not block: an empty channel ends the loop at once.
    std::vector<std::string_view> drain_names() const {
        std::vector<std::string_view> out;
        for (auto r = receiver.try_recv(); r.ok(); r = receiver.try_recv()) {
            out.push_back((*r.value)->name());
        }
        return out;
    }
    MessageSender sender;
    MessageReceiver receiver;
};

class EngineRoutingTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Replaces the hub after the engine has been built. With no event loop proxy, messages for
        // the main thread land in the `service` channel. The engine is not run, so no worker
        // competes for the queues and `handle_message` acts on the test's own thread.
        engine.hub = std::make_shared<const MessageHub>(
            MessageHub{update.sender, render.sender, service.sender, nullptr});
    }

    Engine engine = Engine::new_service({});
    TestChannel update;
    TestChannel render;
    TestChannel service;
};

TEST_F(EngineRoutingTest, EachKindIsForwardedOrKeptAsTheMainThreadRules) {
    struct Case {
        EngineMessage message;
        std::vector<std::string_view> to_workers;  // what update and render each receive
    };
    // An empty list means that the main thread keeps the message to itself. The 640 x 480 size is
    // the first this engine gets, so it does apply and produces a change to forward.
    const std::vector<Case> cases = {
        {msg::Tick{}, {"Tick"}},
        {msg::Pointer{0.5f, 0.5f, 1.0f, 0}, {"Pointer"}},
        {msg::Back{}, {"Back"}},
        {msg::Shutdown{}, {"Shutdown"}},
        {msg::Batch{}, {"Batch"}},
        {msg::HeightProbeResult{}, {"HeightProbeResult"}},
        {resize(640, 480), {"ViewportChanged"}},  // the change, not the Resize
        {msg::ViewportChanged{}, {}},
        {msg::CaptureSaved{}, {}},
        {msg::SetFrameCapture{}, {}},
        {msg::CaptureFrame{}, {}},
        {msg::CancelMeshJobs{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.name());
        engine.handle_message(c.message.clone());
        // Reading both queues empties them for the next case. A message forwarded by mistake is
        // thus reported under the kind that caused it.
        EXPECT_EQ(update.drain_names(), c.to_workers);
        EXPECT_EQ(render.drain_names(), c.to_workers);
    }
}

TEST_F(EngineRoutingTest, MessageSentToAllIsNotForwardedAgain) {
    for (const EngineMessage& kind : {EngineMessage(msg::Tick{}), EngineMessage(msg::Shutdown{}),
                                      EngineMessage(msg::Execute{})}) {
        SCOPED_TRACE(kind.name());
        engine.hub->send(MessageTarget::All, kind.clone());
        EXPECT_EQ(update.drain_names().size(), 1u);
        EXPECT_EQ(render.drain_names().size(), 1u);
        // The main thread's path: copy what arrived and handle the copy.
        auto arrived = service.receiver.try_recv();
        ASSERT_TRUE(arrived.ok());
        // The clone has to keep the mark that the message already went to the workers. If it were
        // lost in copying, both workers would receive the message twice.
        engine.handle_message((*arrived.value)->clone());
        EXPECT_TRUE(update.drain_names().empty());
        EXPECT_TRUE(render.drain_names().empty());
    }
    // The same kind sent to the main thread alone is forwarded.
    engine.hub->send(MessageTarget::Main, msg::Tick{});
    engine.handle_message((*service.receiver.try_recv().value)->clone());
    EXPECT_THAT(update.drain_names(), ElementsAre("Tick"));
    EXPECT_THAT(render.drain_names(), ElementsAre("Tick"));
}

TEST_F(EngineRoutingTest, InitStoresTheWindowSource) {
    struct Source final : platform::WindowHandleSource {
        platform::NativeHandle window_handle() const override { return 7; }
        platform::NativeHandle display_handle() const override { return 8; }
        std::string debug_text() const override { return "test"; }
        double scale_factor() const override { return 1.0; }
    };
    const auto source = std::make_shared<const Source>();
    engine.handle_message(msg::Init{source});
    // Compares the pointers, so the state must hold the very object from the message and not some
    // copy of it.
    EXPECT_EQ(engine.shared->read()->window_source, source);
    EXPECT_THAT(update.drain_names(), ElementsAre("Init"));
}

TEST_F(EngineRoutingTest, ActiveScenesResetsUiNodesAndSizesTheCameras) {
    // Starts as a 1 x 1 view without rotation, so the sizes and the rotation checked below can
    // only come from the engine.
    const CameraOrthographic camera(0, 0, 1, 1, -1, 1, 0, false);
    std::uint64_t pressed_node = 0;
    std::uint64_t hovered_node = 0;
    {
        auto registry = engine.scenes->write();
        Scene with_ui(1, camera);
        base::UiManager& ui = base::ui_manager(with_ui);
        pressed_node = ui.spawn_node(std::nullopt);
        // A child of the pressed node, so the reset is shown to reach nested nodes and not just
        // the root.
        hovered_node = ui.spawn_node(pressed_node);
        ui.nodes.at(pressed_node).state = base::kNodePressed;
        ui.nodes.at(hovered_node).state = base::kNodeHover;
        registry->insert(std::move(with_ui));
        Scene fixed(2, camera);
        fixed.fixed_viewport = Rect4{0, 0, 100, 50};
        registry->insert(std::move(fixed));
    }
    // Gives the engine a size and a rotation first, because the cameras are set from what it has
    // stored. The change this sends to the workers is drained right after, which leaves their
    // queues empty for the final check.
    engine.handle_message(resize(800, 600, 1.0f, 1.0f));
    (void)update.drain_names();
    (void)render.drain_names();

    // A preview target's scene is drawn too, after the listed ones.
    vulkan::RenderTargetSpec preview;
    preview.id = 7;
    vulkan::set_render_target(preview);
    // No scene has the id 99. It stays in the stored list and causes no error; it merely has no
    // camera or UI to update. The preview's 7 is appended although the message does not name it.
    engine.handle_message(msg::ActiveScenes{{1, 99, 2}});
    // The target registry is shared by the process, so the entry is removed as soon as the message
    // has been handled and does not reach later tests.
    vulkan::remove_render_target(7);

    EXPECT_EQ(engine.shared->read()->active_scene_ids, (std::vector<std::uint64_t>{1, 99, 2, 7}));
    const auto registry = engine.scenes->read();
    {
        const auto scene = registry->find(1)->read();
        EXPECT_EQ(base::find_ui_manager(*scene)->nodes.at(pressed_node).state, base::kNodeIdle);
        EXPECT_EQ(base::find_ui_manager(*scene)->nodes.at(hovered_node).state, base::kNodeIdle);
        // The scene stores its camera through a base type. The cast is unchecked and relies on the
        // test having built the scene with this kind of camera.
        const auto& cam = static_cast<const CameraOrthographic&>(*scene->camera);
        EXPECT_EQ(cam.right, 800.0f);
        EXPECT_EQ(cam.bottom, 600.0f);
        EXPECT_EQ(cam.rotation, 1.0f);
    }
    {
        const auto scene = registry->find(2)->read();
        const auto& cam = static_cast<const CameraOrthographic&>(*scene->camera);
        EXPECT_EQ(cam.right, 100.0f);  // its fixed viewport, not the window's
        EXPECT_EQ(cam.bottom, 50.0f);
        EXPECT_EQ(cam.rotation, 1.0f);
    }
    EXPECT_THAT(update.drain_names(), ElementsAre("ActiveScenes"));
    EXPECT_THAT(render.drain_names(), ElementsAre("ActiveScenes"));
}

TEST_F(EngineRoutingTest, ResendViewportGoesToTheUpdateThreadOnly) {
    // No resize came before, so the message goes out whatever the viewport holds. Neither the
    // render thread nor the main thread gets a copy.
    engine.resend_viewport();
    EXPECT_THAT(update.drain_names(), ElementsAre("ViewportChanged"));
    EXPECT_TRUE(render.drain_names().empty());
    EXPECT_TRUE(service.drain_names().empty());
}

TEST_F(EngineRoutingTest, SettersSkipAPoisonedLock) {
    engine.set_frame_limit(1, 90.0f);
    engine.set_scene_active(true);
    engine.set_scene_frame_rate(30.0f);
    {
        const auto state = engine.shared->read();
        EXPECT_EQ(state->frame_limit_mode, 1);
        EXPECT_EQ(state->fps_cap, 90.0f);
        EXPECT_TRUE(state->has_scene);
        EXPECT_EQ(state->scene_frame_rate, 30.0f);
    }
    // Poisons the lock by letting an exception unwind past a write guard in another thread. The
    // join ensures that this has happened before the setters are called again.
    std::thread([state = engine.shared] {
        try {
            auto guard = state->write();
            throw 1;
        } catch (int) {
        }
    }).join();
    engine.set_frame_limit(0, 10.0f);  // nothing written, nothing thrown
    engine.set_scene_active(false);
    // Reading differs from writing here: the setters give up quietly on a poisoned lock, while
    // `viewport` panics.
    EXPECT_THROW((void)engine.viewport(), util::Panic);
}

// ---------------------------------------------------------------------------------------------
// Process-wide values

TEST(EngineProcessValues, RequestsNeedALiveRegisteredHub) {
    TestChannel update;
    TestChannel render;
    TestChannel service;
    // Owned by the test in place of an engine. Requests go to all targets, so each of the three
    // channels can show whether one was delivered.
    auto hub = std::make_shared<const MessageHub>(
        MessageHub{update.sender, render.sender, service.sender, nullptr});

    request_viewport_refresh();  // nothing registered
    EXPECT_TRUE(update.drain_names().empty());

    register_hub(hub);
    request_viewport_refresh();
    request_back();
    // Exactly one RefreshViewport: the request made before a hub was registered was dropped and
    // not kept for later.
    EXPECT_THAT(update.drain_names(), ElementsAre("RefreshViewport", "Back"));
    EXPECT_THAT(render.drain_names(), ElementsAre("RefreshViewport", "Back"));
    EXPECT_THAT(service.drain_names(), ElementsAre("RefreshViewport", "Back"));

    // A copy with the same senders at another address. Clearing compares which hub is registered
    // and not what it contains, so an engine that ends cannot remove the hub of another one.
    auto other = std::make_shared<const MessageHub>(*hub);
    clear_registered_hub(other);  // not the registered one
    request_back();
    EXPECT_THAT(update.drain_names(), ElementsAre("Back"));

    clear_registered_hub(hub);
    request_viewport_refresh();
    EXPECT_TRUE(update.drain_names().empty());

    register_hub(other);
    // Registering must not keep a hub alive. After the reset the weak pointer has expired, which
    // shows that `other` was the last owner. The channels are still open through `hub`, so an
    // empty queue really means that nothing was sent.
    const std::weak_ptr<const MessageHub> gone = other;
    other.reset();
    ASSERT_TRUE(gone.expired());
    request_viewport_refresh();  // registered, but its engine is gone
    EXPECT_TRUE(update.drain_names().empty());
}

TEST(EngineProcessValues, SettersClampAndRejectAsDocumented) {
    // Rates are held to 16..1000: 5 is raised to 16, 5000 is lowered to 1000, and 64 passes
    // unchanged.
    set_update_rate(5.0f);
    EXPECT_EQ(update_rate(), 16.0f);
    set_update_rate(5000.0f);
    EXPECT_EQ(update_rate(), 1000.0f);
    set_update_rate(64.0f);
    EXPECT_EQ(update_rate(), 64.0f);

    // A cap below the range is treated as none at all and not raised to the minimum: 19.9 leaves
    // the cap off while 20 turns it on. Infinity also means no cap, stored as 0.
    set_frame_rate_cap(19.9f);
    EXPECT_FALSE(has_frame_rate_cap());
    set_frame_rate_cap(std::numeric_limits<float>::infinity());
    EXPECT_EQ(frame_rate_cap(), 0.0f);
    set_frame_rate_cap(20.0f);
    EXPECT_TRUE(has_frame_rate_cap());
    // Zero switches the cap off again, as the value is shared by the whole process and would still
    // apply in later tests.
    set_frame_rate_cap(0.0f);

    set_extra_rect_height(-3.0f);
    EXPECT_EQ(extra_rect_height(), 0.0f);
    set_extra_rect_height(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(extra_rect_height(), 0.0f);
    set_extra_rect_height(12.0f);
    // The extra height is added to the rect's height alone: 4 + 12 = 16, with position and width
    // unchanged. Negative values and NaN were turned into 0 above and would add nothing.
    EXPECT_EQ(extend_rect(rect(1, 2, 3, 4)), rect(1, 2, 3, 16));
    set_extra_rect_height(0.0f);
}

}  // namespace
}  // namespace core::engine
