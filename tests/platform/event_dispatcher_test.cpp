/*
 * Drives an EventDispatcher by hand, without a window system, and checks in what order events are
 * delivered and when delivery stops. Recorder logs each callback as a word and can act from inside
 * it through a hook. Events are delivered between begin and end: those raised within a callback
 * wait until it returns, an exit drops what is pending, and an exception from the handler is held
 * until end throws it. The tests compare the whole list of words, so a missing, extra or misplaced
 * callback fails them.
 */
#include "platform/event_dispatcher.h"

#include "engine/engine_message.h"
#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace core::platform {
namespace {

// The smallest loop that satisfies the interface. Its run returns without touching the handler, so
// the callbacks in these tests come from direct calls on the dispatcher.
class NoLoop final : public EventLoop {
  public:
    util::Result<std::shared_ptr<Window>> create_window(const WindowAttributes&) override {
        return util::Error::text("no windows here");
    }
    std::shared_ptr<EventLoopProxy> proxy() override { return nullptr; }
    void exit() override {}
    util::Result<void> run(EventLoopHandler&) override { return util::Ok(); }
};

// Records each callback as a word; a hook may act inside a callback.
class Recorder final : public EventLoopHandler {
  public:
    std::vector<std::string> calls;
    std::function<void(const std::string&)> hook;

    void on_resumed(EventLoop&) override { record("resumed"); }
    void on_suspended(EventLoop&) override { record("suspended"); }
    void on_user_message(EventLoop&,
                         std::shared_ptr<const engine::EngineMessage> message) override {
        // Expects a UiClick, the one kind of message that click() makes.
        record("message " + std::to_string(message->get_if<engine::msg::UiClick>()->node_id));
    }
    void on_window_event(EventLoop&, const WindowEvent& event) override {
        if (const auto* resized = event.get<WindowEvent::Resized>()) {
            record("resized " + std::to_string(resized->width));
        } else {
            record("window event");
        }
    }
    void on_device_event(EventLoop&, const DeviceEvent& event) override {
        // The cast makes 3.0 read as "motion 3"; to_string on a double would give 3.000000.
        record("motion " +
               std::to_string(static_cast<int>(event.get<DeviceEvent::MouseMotion>()->dx)));
    }

  private:
    void record(const std::string& call) {
        // Stored before the hook runs, so a hook that throws or raises more events still leaves
        // its own callback in the list, ahead of what it causes.
        calls.push_back(call);
        if (hook) {
            hook(call);
        }
    }
};

std::shared_ptr<const engine::EngineMessage> click(std::uint64_t id) {
    return std::make_shared<const engine::EngineMessage>(engine::msg::UiClick{id});
}

TEST(EventDispatcher, EventsRaisedInsideACallbackFollowIt) {
    NoLoop loop;
    EventDispatcher dispatcher(loop);
    Recorder handler;
    handler.hook = [&](const std::string& call) {
        if (call == "resumed") {
            dispatcher.window_event(WindowEvent{WindowEvent::Resized{640, 480}});
            dispatcher.device_event(DeviceEvent{DeviceEvent::MouseMotion{3.0, 0.0}});
            // Pushed as the hook's last step: if the two events were delivered at once, their
            // words would stand before this one.
            handler.calls.push_back("resumed returns");
        }
    };
    dispatcher.begin(handler);
    dispatcher.resumed();
    dispatcher.user_message(click(1));
    dispatcher.end();
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"resumed", "resumed returns", "resized 640",
                                                       "motion 3", "message 1"}));
}

TEST(EventDispatcher, NothingIsDeliveredAfterExitOrOutsideRun) {
    NoLoop loop;
    EventDispatcher dispatcher(loop);
    Recorder handler;
    dispatcher.resumed();  // before begin: no handler yet
    handler.hook = [&](const std::string& call) {
        if (call == "message 2") {
            dispatcher.user_message(click(3));  // pending behind the exit: dropped
            dispatcher.request_exit();
        }
    };
    dispatcher.begin(handler);
    dispatcher.user_message(click(1));
    dispatcher.user_message(click(2));
    // The handler is still registered here, yet this is dropped because of the exit requested
    // during message 2. Message 5 tests the other case, after end.
    dispatcher.user_message(click(4));
    EXPECT_TRUE(dispatcher.exiting());
    dispatcher.end();
    dispatcher.user_message(click(5));
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"message 1", "message 2"}));
}

TEST(EventDispatcher, AnExceptionFromTheHandlerEndsTheLoopAndIsThrownAtTheEnd) {
    NoLoop loop;
    EventDispatcher dispatcher(loop);
    Recorder handler;
    handler.hook = [&](const std::string& call) {
        if (call == "message 1") {
            throw std::runtime_error("window creation failed");
        }
    };
    dispatcher.begin(handler);
    dispatcher.user_message(click(1));  // must not throw through the window system
    // Until end is called, the held exception shows only as this flag, and message 2 below is no
    // longer delivered.
    EXPECT_TRUE(dispatcher.exiting());
    dispatcher.user_message(click(2));
    EXPECT_THROW(dispatcher.end(), std::runtime_error);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"message 1"}));
}

}  // namespace
}  // namespace core::platform
