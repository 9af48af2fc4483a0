#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/ui_clock.h"
#include "base/widget.h"

namespace core::base {

// One fill colour of one interaction state, with its running transition.
struct StateColor {
    std::optional<UiInstant> start;  // none when no transition runs
    Rgba current{};                  // shown now
    Rgba target{};                   // where the transition ends
    Rgba from{};                     // where it started
    std::int32_t state = kNodeIdle;
};

// One border of one interaction state.
struct StateBorder {
    std::optional<UiInstant> start;
    std::array<float, 4> thickness{};  // left, top, right, bottom; unscaled pixels
    Rgba current{};
    Rgba target{};
    Rgba from{};
    std::int32_t state = kNodeIdle;
};

// How far a colour transition is after `seconds`: an ease-out over 0.18 s, 1 from then on.
float transition_progress(float seconds);

}  // namespace core::base
