#pragma once

#include "platform/event_loop_handler.h"
#include "platform/event_loop_proxy.h"
#include "platform/window.h"
#include "util/result.h"

#include <memory>

namespace core::platform {

// The window system's event loop of the main thread. One exists per process at a time.
class EventLoop {
  public:
    virtual ~EventLoop() = default;

    // Call on the loop's thread, normally from a handler callback.
    virtual util::Result<std::shared_ptr<Window>> create_window(
        const WindowAttributes& attributes) = 0;
    // The cross-thread sender of user messages. Every call hands out the same proxy; its
    // send returns false once run has returned (or the loop is gone).
    virtual std::shared_ptr<EventLoopProxy> proxy() = 0;
    // Ends run after the current callback; anything still queued is dropped.
    virtual void exit() = 0;
    // Runs until exit, calling the handler. Runs once; a second call is an error.
    virtual util::Result<void> run(EventLoopHandler& handler) = 0;
};

// The platform's event loop: SDL2 on Linux, Win32 on Windows. Fails while another loop
// exists in the process, or when the window system cannot be reached.
util::Result<std::unique_ptr<EventLoop>> create_event_loop();

}  // namespace core::platform
