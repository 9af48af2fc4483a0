#include "engine/render_thread.h"

#include <chrono>
#include <utility>

#include "util/log.h"

namespace core::engine {

namespace {

// Upper bound of one wait on the channel, about one frame at 60 frames per second.
constexpr std::chrono::milliseconds kFrameWait{16};

// True for a Shutdown, also one inside a Batch: it ends the thread.
bool ends_thread(const EngineMessage& message) {
    if (message.is<msg::Shutdown>()) {
        return true;
    }
    if (const auto* batch = message.get_if<msg::Batch>()) {
        for (const EngineMessage& inner : batch->messages) {
            if (ends_thread(inner)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void render_thread_main(MessageReceiver receiver,
                        [[maybe_unused]] std::shared_ptr<const MessageHub> hub,
                        [[maybe_unused]] SharedEngineState shared,
                        [[maybe_unused]] CaptureCounter captures_in_flight) {
    for (;;) {
        auto first = receiver.recv_timeout(kFrameWait);
        if (first.status == util::RecvStatus::Disconnected) {
            return;
        }
        std::optional<SharedMessage> next = std::move(first.value);
        while (next) {
            if (ends_thread(**next)) {
                KLOG_INFO("core::engine::render_thread", "Render thread shutting down.");
                return;
            }
            next = receiver.try_recv().value;
        }
    }
}

}  // namespace core::engine
