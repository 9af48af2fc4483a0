#pragma once

#include "platform/event_loop_proxy.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace core::platform {

// The proxy of both back ends: messages wait in our own queue, and the window system gets
// one wake-up per batch instead of one event per message, so its queue never fills with
// messages and their order is ours to keep.
class QueuedEventLoopProxy final : public EventLoopProxy {
  public:
    using Message = std::shared_ptr<const engine::EngineMessage>;

    // wake posts the window system's wake-up to the loop and says whether it was posted. It
    // runs under the queue's lock, so close() cannot finish while a wake-up is in flight.
    explicit QueuedEventLoopProxy(std::function<bool()> wake);

    bool send(Message message) override;

    // Everything queued so far, oldest first; the next send posts a wake-up again.
    std::deque<Message> take_all();
    // Drops what is queued; every later send returns false.
    void close();

  private:
    std::mutex mutex_;
    std::deque<Message> queue_;
    std::function<bool()> wake_;
    bool wake_pending_ = false;
    bool closed_ = false;
};

}  // namespace core::platform
