#pragma once

#include <memory>

namespace core::engine {
struct EngineMessage;
}

namespace core::platform {

// The cross-thread sending end of a window event loop: queues a message for the main
// thread and wakes the loop. Safe to call from any thread.
class EventLoopProxy {
  public:
    virtual ~EventLoopProxy() = default;

    // False once the event loop has ended; the message is then dropped.
    virtual bool send(std::shared_ptr<const engine::EngineMessage> message) = 0;
};

}  // namespace core::platform
