#pragma once

#include "platform/device_event.h"
#include "platform/event_loop_handler.h"
#include "platform/window_event.h"

#include <deque>
#include <exception>
#include <memory>
#include <variant>

namespace core::platform {

// The part of an event loop that talks to its handler, shared by the back ends. It keeps the
// handler's promises: callbacks never nest (an event raised inside one waits until it
// returns), nothing is delivered after exit, and an exception from the handler ends the loop
// and is thrown again from run instead of crossing the window system's frames.
class EventDispatcher {
  public:
    using Message = std::shared_ptr<const engine::EngineMessage>;

    explicit EventDispatcher(EventLoop& loop) : loop_(loop) {}

    // Delivery goes to handler from now until end().
    void begin(EventLoopHandler& handler);
    // Drops anything pending and throws the handler's exception, if it threw one.
    void end();

    void resumed() { deliver(Resumed{}); }
    void suspended() { deliver(Suspended{}); }
    void user_message(Message message) { deliver(std::move(message)); }
    void window_event(WindowEvent event) { deliver(std::move(event)); }
    void device_event(DeviceEvent event) { deliver(std::move(event)); }

    void request_exit() { exit_requested_ = true; }
    bool exiting() const { return exit_requested_; }
    bool running() const { return handler_ != nullptr; }

  private:
    struct Resumed {};
    struct Suspended {};
    using Item = std::variant<Resumed, Suspended, Message, WindowEvent, DeviceEvent>;

    void deliver(Item item);
    void call(Item& item);

    EventLoop& loop_;
    EventLoopHandler* handler_ = nullptr;
    std::deque<Item> pending_;
    std::exception_ptr failure_;
    bool in_callback_ = false;
    bool exit_requested_ = false;
};

}  // namespace core::platform
