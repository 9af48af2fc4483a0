#pragma once

#include "platform/device_event.h"
#include "platform/window_event.h"

#include <memory>

namespace core::engine {
struct EngineMessage;
}

namespace core::platform {

class EventLoop;

// What an EventLoop calls while it runs, always on the loop's thread and never re-entrantly:
// events that arise inside a callback (a window created there reports its first size) are
// delivered after that callback returns. After EventLoop::exit nothing more is delivered.
class EventLoopHandler {
  public:
    virtual ~EventLoopHandler() = default;

    // Once when the loop starts (desktop systems never suspend); the place to create windows.
    virtual void on_resumed(EventLoop& loop) = 0;
    // The application lost its windows (mobile systems); never called on the desktop.
    virtual void on_suspended(EventLoop& loop) = 0;
    // A message queued through the loop's proxy, in the order each sender sent them.
    virtual void on_user_message(EventLoop& loop,
                                 std::shared_ptr<const engine::EngineMessage> message) = 0;
    virtual void on_window_event(EventLoop& loop, const WindowEvent& event) = 0;
    virtual void on_device_event(EventLoop& loop, const DeviceEvent& event) = 0;
};

}  // namespace core::platform
