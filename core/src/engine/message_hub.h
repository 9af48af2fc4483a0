#pragma once

#include <memory>
#include <optional>

#include "engine/engine_message.h"
#include "engine/message_target.h"
#include "util/channel.h"

namespace core::platform {
class EventLoopProxy;
}

namespace core::engine {

// Messages travel as one immutable block that every receiver shares.
using SharedMessage = std::shared_ptr<const EngineMessage>;
using MessageSender = util::Sender<SharedMessage>;
using MessageReceiver = util::Receiver<SharedMessage>;

// The sending ends every thread uses. Built once by the engine and shared read-only; sending
// never blocks, and a message nobody can receive any more is dropped without a word.
struct MessageHub {
    MessageSender update_sender;
    MessageSender render_sender;
    std::optional<MessageSender> service_sender;                 // service-mode engines only
    std::shared_ptr<platform::EventLoopProxy> event_loop_proxy;  // engines with a window only

    // Wraps `message` once. All sends that one block to update, render, then main, and marks
    // it delivered_to_workers so the main thread does not hand it to them a second time.
    void send(MessageTarget target, EngineMessage message) const;

    // To the event loop when there is one, else to the service channel, else dropped.
    void send_to_main(SharedMessage message) const;
};

// Send on one channel end; true when the channel took the message.
bool send_shared(const MessageSender& sender, SharedMessage message);
bool send_message(const MessageSender& sender, EngineMessage message);

}  // namespace core::engine
