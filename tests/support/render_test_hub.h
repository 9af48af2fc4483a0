#pragma once

// A hub whose three ends a test reads: what the render thread sends to the update thread,
// to itself and to the main thread.

#include <memory>
#include <string>
#include <vector>

#include "engine/message_hub.h"
#include "util/channel.h"

namespace korvel_test {

struct RenderTestHub {
    RenderTestHub() {
        auto [update_tx, update_rx] = core::util::make_channel<core::engine::SharedMessage>();
        auto [render_tx, render_rx] = core::util::make_channel<core::engine::SharedMessage>();
        auto [main_tx, main_rx] = core::util::make_channel<core::engine::SharedMessage>();
        update = update_rx;
        render = render_rx;
        main = main_rx;
        hub = std::make_shared<core::engine::MessageHub>(
            core::engine::MessageHub{update_tx, render_tx, main_tx, nullptr});
    }

    // Names of the messages waiting on `end`, which is emptied.
    static std::vector<std::string> drain(const core::engine::MessageReceiver& end) {
        std::vector<std::string> names;
        for (auto next = end.try_recv(); next.ok(); next = end.try_recv()) {
            names.emplace_back((*next.value)->name());
        }
        return names;
    }

    core::engine::MessageReceiver update;
    core::engine::MessageReceiver render;
    core::engine::MessageReceiver main;
    std::shared_ptr<core::engine::MessageHub> hub;
};

}  // namespace korvel_test
