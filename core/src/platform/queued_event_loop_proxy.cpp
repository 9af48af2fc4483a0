#include "platform/queued_event_loop_proxy.h"

#include <utility>

namespace core::platform {

QueuedEventLoopProxy::QueuedEventLoopProxy(std::function<bool()> wake) : wake_(std::move(wake)) {}

bool QueuedEventLoopProxy::send(Message message) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return false;
    }
    queue_.push_back(std::move(message));
    if (!wake_pending_) {
        // A failed post leaves the flag clear so the next send tries again; the loop also
        // looks at the queue on its own after every batch of window events.
        wake_pending_ = wake_ && wake_();
    }
    return true;
}

std::deque<QueuedEventLoopProxy::Message> QueuedEventLoopProxy::take_all() {
    std::deque<Message> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(queue_);
        wake_pending_ = false;
    }
    return taken;
}

void QueuedEventLoopProxy::close() {
    std::deque<Message> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
        wake_ = nullptr;
    }
    // Released outside the lock: a message's destructor may send again.
}

}  // namespace core::platform
