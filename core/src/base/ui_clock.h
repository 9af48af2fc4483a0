#pragma once

#include <chrono>
#include <functional>

namespace core::base {

using UiInstant = std::chrono::steady_clock::time_point;

// Where the UI reads the time for its timing rules (transitions, flings); a test hands in its
// own to step through them.
using UiClock = std::function<UiInstant()>;

inline UiInstant steady_ui_now() {
    return std::chrono::steady_clock::now();
}

// Seconds from `from` to `to`, negative when `to` comes first.
inline float seconds_between(UiInstant from, UiInstant to) {
    return std::chrono::duration<float>(to - from).count();
}

}  // namespace core::base
