/*
 * Passes stop requests to the call that is set or keeps them for the next one, with one mutex
 * guarding the call and both flags.
 */
#include "platform/stop_call.h"

#include <utility>

namespace core::platform {

void StopCall::request() {
    std::lock_guard lock(mutex_);
    requested_ = true;
    if (call_) {
        call_();
    } else {
        // A flag, not a count: three requests without a call still give one run.
        kept_ = true;
    }
}

void StopCall::set(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    call_ = std::move(call);
    if (call_ && kept_) {
        kept_ = false;
        call_();
    }
}

bool StopCall::requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

bool StopCall::kept() const {
    std::lock_guard lock(mutex_);
    return kept_;
}

}  // namespace core::platform
