#pragma once

// A message hub for UI tests: what the UI sends to the main and update threads collects in
// queues the test drains; the render channel is kept open and never read.

#include "engine/engine_message.h"
#include "engine/message_hub.h"
#include "util/channel.h"

#include <optional>
#include <vector>

namespace korvel_test {

class UiTestHub {
  public:
    UiTestHub() {
        auto [update_tx, update_rx] = core::util::make_channel<core::engine::SharedMessage>();
        auto [render_tx, render_rx] = core::util::make_channel<core::engine::SharedMessage>();
        auto [main_tx, main_rx] = core::util::make_channel<core::engine::SharedMessage>();
        hub = core::engine::MessageHub{update_tx, render_tx, main_tx, nullptr};
        update_rx_ = update_rx;
        render_rx_ = render_rx;
        main_rx_ = main_rx;
    }

    // The messages sent to the main thread since the last call, oldest first.
    std::vector<core::engine::EngineMessage> take_main() {
        std::vector<core::engine::EngineMessage> out;
        while (auto next = main_rx_.try_recv().value) {
            out.push_back(**next);
        }
        return out;
    }

    // The same for the update thread.
    std::vector<core::engine::EngineMessage> take_update() {
        std::vector<core::engine::EngineMessage> out;
        while (auto next = update_rx_.try_recv().value) {
            out.push_back(**next);
        }
        return out;
    }

    core::engine::MessageHub hub;

  private:
    core::engine::MessageReceiver update_rx_;
    core::engine::MessageReceiver render_rx_;
    core::engine::MessageReceiver main_rx_;
};

}  // namespace korvel_test
