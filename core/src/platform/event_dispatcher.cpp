/*
 * Hands events to the handler one at a time between begin and end. deliver calls the handler
 * directly or, inside a callback, queues the event for the outer deliver to drain. A handler's
 * exception waits in failure_ until end rethrows it.
 */
#include "platform/event_dispatcher.h"

#include <type_traits>
#include <utility>

namespace core::platform {

void EventDispatcher::begin(EventLoopHandler& handler) {
    handler_ = &handler;
    failure_ = nullptr;
}

void EventDispatcher::end() {
    handler_ = nullptr;
    pending_.clear();
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void EventDispatcher::deliver(Item item) {
    // begin does not clear exit_requested_, so an exit requested before it still blocks delivery.
    if (handler_ == nullptr || exit_requested_) {
        return;
    }
    if (in_callback_) {
        pending_.push_back(std::move(item));
        return;
    }
    in_callback_ = true;
    try {
        call(item);
        // Events raised meanwhile join the back: if A raises B and C, and B raises D, the order is
        // A, B, C, D.
        while (!pending_.empty() && !exit_requested_) {
            Item next = std::move(pending_.front());
            pending_.pop_front();
            call(next);
        }
    } catch (...) {
        failure_ = std::current_exception();
        exit_requested_ = true;
    }
    // Events remain here only after an exit or an exception.
    pending_.clear();
    in_callback_ = false;
}

void EventDispatcher::call(Item& item) {
    std::visit(
        [this](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Resumed>) {
                handler_->on_resumed(loop_);
            } else if constexpr (std::is_same_v<T, Suspended>) {
                handler_->on_suspended(loop_);
            } else if constexpr (std::is_same_v<T, Message>) {
                handler_->on_user_message(loop_, std::move(value));
            } else if constexpr (std::is_same_v<T, WindowEvent>) {
                handler_->on_window_event(loop_, value);
            } else {
                handler_->on_device_event(loop_, value);
            }
        },
        item);
}

}  // namespace core::platform
