/*
 * Turns changes of one mutex-guarded flag into Pause and Execute messages, and checks that flag
 * again whenever an Execute is asked for or has arrived.
 */
#include "background/draw_gate.h"

namespace drelvane::background {

using core::engine::MessageTarget;
namespace msg = core::engine::msg;

void DrawGate::set_covered(bool covered, const core::engine::MessageHub& hub) {
    const std::lock_guard lock(mutex_);
    // The flag starts as false, so a first call with false sends no Execute.
    if (covered == covered_) {
        return;
    }
    covered_ = covered;
    if (covered) {
        hub.send(MessageTarget::Main, msg::Pause{});
    } else {
        hub.send(MessageTarget::Main, msg::Execute{});
    }
}

void DrawGate::reload(const core::engine::MessageHub& hub) {
    const std::lock_guard lock(mutex_);
    if (!covered_) {
        hub.send(MessageTarget::Main, msg::Execute{});
    }
}

void DrawGate::after_execute(const core::engine::MessageHub& hub) {
    const std::lock_guard lock(mutex_);
    // Uncovering and covering again quickly may cause a second Pause here.
    if (covered_) {
        hub.send(MessageTarget::Main, msg::Pause{});
    }
}

bool DrawGate::covered() const {
    const std::lock_guard lock(mutex_);
    return covered_;
}

}  // namespace drelvane::background
