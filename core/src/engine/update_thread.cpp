#include "engine/update_thread.h"

#include <chrono>
#include <utility>

#include "engine/engine_process_values.h"
#include "util/log.h"

namespace core::engine {

namespace {

// Length of one fixed step at the current update rate.
std::chrono::nanoseconds step_length() {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / update_rate()));
}

}  // namespace

void update_thread_main(MessageReceiver receiver,
                        [[maybe_unused]] std::shared_ptr<const MessageHub> hub,
                        SharedEngineState shared, [[maybe_unused]] SharedSceneRegistry registry) {
    for (;;) {
        // Waiting on the channel instead of sleeping keeps Shutdown from waiting a whole step.
        auto first = receiver.recv_timeout(step_length());
        if (first.status == util::RecvStatus::Disconnected) {
            return;
        }
        std::optional<SharedMessage> next = std::move(first.value);
        while (next) {
            if ((*next)->is<msg::Shutdown>()) {
                KLOG_INFO("core::engine::update_thread",
                          "Update thread: Shutdown signal received.");
                return;
            }
            next = receiver.try_recv().value;
        }
        {
            // The fixed steps read their state here; a poisoned lock stops the thread.
            const auto state = read_shared(*shared);
        }
    }
}

}  // namespace core::engine
