#pragma once

// A MessageHub whose main-thread messages a test reads: what a desktop-host thread sends to
// the main thread of its service-mode engine lands on the service channel here.

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine_message.h"
#include "engine/message_hub.h"

namespace korvel_test {

class MainThreadHub {
  public:
    MainThreadHub() {
        auto [update_tx, update_rx] = core::util::make_channel<core::engine::SharedMessage>();
        auto [render_tx, render_rx] = core::util::make_channel<core::engine::SharedMessage>();
        auto [main_tx, main_rx] = core::util::make_channel<core::engine::SharedMessage>();
        hub_ = std::make_shared<const core::engine::MessageHub>(core::engine::MessageHub{
            std::move(update_tx), std::move(render_tx), std::move(main_tx), nullptr});
        update_ = std::move(update_rx);
        render_ = std::move(render_rx);
        main_ = std::move(main_rx);
    }

    const core::engine::MessageHub& hub() const { return *hub_; }
    const std::shared_ptr<const core::engine::MessageHub>& shared() const { return hub_; }

    // The main-thread messages sent so far.
    std::vector<core::engine::EngineMessage> take() const {
        std::vector<core::engine::EngineMessage> messages;
        for (;;) {
            auto received = main_.try_recv();
            if (!received.value) {
                return messages;
            }
            messages.push_back((*received.value)->clone());
        }
    }

    // The next main-thread message, waiting at most `limit`.
    std::optional<core::engine::EngineMessage> next(std::chrono::milliseconds limit) const {
        auto received = main_.recv_timeout(limit);
        if (!received.value) {
            return std::nullopt;
        }
        return (*received.value)->clone();
    }

  private:
    std::shared_ptr<const core::engine::MessageHub> hub_;
    core::engine::MessageReceiver update_;
    core::engine::MessageReceiver render_;
    core::engine::MessageReceiver main_;
};

}  // namespace korvel_test
