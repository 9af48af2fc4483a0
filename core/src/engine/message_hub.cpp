#include "engine/message_hub.h"

#include <utility>

#include "platform/event_loop_proxy.h"

namespace core::engine {

void MessageHub::send(MessageTarget target, EngineMessage message) const {
    // A caller may pass on a copy of a message it got from All; only this send decides.
    message.delivered_to_workers = target == MessageTarget::All;
    auto shared = std::make_shared<const EngineMessage>(std::move(message));
    switch (target) {
        case MessageTarget::Update:
            update_sender.send(std::move(shared));
            break;
        case MessageTarget::Render:
            render_sender.send(std::move(shared));
            break;
        case MessageTarget::All:
            // Each delivery is independent: a thread that has ended does not stop the others.
            update_sender.send(shared);
            render_sender.send(shared);
            send_to_main(std::move(shared));
            break;
        case MessageTarget::Main:
            send_to_main(std::move(shared));
            break;
    }
}

void MessageHub::send_to_main(SharedMessage message) const {
    if (event_loop_proxy) {
        event_loop_proxy->send(std::move(message));
    } else if (service_sender) {
        service_sender->send(std::move(message));
    }
}

bool send_shared(const MessageSender& sender, SharedMessage message) {
    return sender.send(std::move(message));
}

bool send_message(const MessageSender& sender, EngineMessage message) {
    return sender.send(std::make_shared<const EngineMessage>(std::move(message)));
}

}  // namespace core::engine
