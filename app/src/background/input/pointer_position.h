#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/engine_message.h"

namespace drelvane::background {

// A monitor's area in screen coordinates, right and bottom exclusive.
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const ScreenRect&) const = default;
};

// max(0, v), then min(1, ·): NaN passes unchanged.
float clamp_unit(float value);

// The point's place on the monitor, 0 at the left or top edge and 1 at the right or bottom
// one, not clamped; a monitor narrower or lower than 2 pixels counts as 1 wide or high.
struct UnitPoint {
    float x = 0.0f;
    float y = 0.0f;
};
UnitPoint pointer_position(const ScreenRect& monitor, std::int32_t x, std::int32_t y);

// A left-button press, a move or a release seen anywhere on the screen.
enum class DesktopMouse : std::uint8_t { LeftDown, Move, LeftUp };

// The message of a press, move or release at the point, clamped to the monitor.
core::engine::msg::Pointer pointer_message(const ScreenRect& monitor, std::int32_t x,
                                           std::int32_t y, std::uint8_t phase);

// What one mouse event on the screen means for the host of `monitor`. A press counts when it
// is on the monitor and on the desktop (`on_desktop(x, y)` is asked only then) and marks
// `pressed`, also while touch animation is off; moves and the release count only while
// `pressed` is marked, wherever they are, and the release clears it. The message to send,
// when `touch_active` lets one through.
template <class OnDesktop>
std::optional<core::engine::msg::Pointer> desktop_pointer_event(
    DesktopMouse event, const ScreenRect& monitor, std::int32_t x, std::int32_t y,
    std::atomic<bool>& pressed, OnDesktop&& on_desktop, bool touch_active) {
    switch (event) {
        case DesktopMouse::LeftDown: {
            const bool inside =
                monitor.left <= x && x < monitor.right && monitor.top <= y && y < monitor.bottom;
            if (!inside || !on_desktop(x, y)) {
                return std::nullopt;
            }
            pressed.store(true);
            if (!touch_active) {
                return std::nullopt;
            }
            return pointer_message(monitor, x, y, 0);
        }
        case DesktopMouse::Move:
            if (!pressed.load() || !touch_active) {
                return std::nullopt;
            }
            return pointer_message(monitor, x, y, 1);
        case DesktopMouse::LeftUp:
            if (!pressed.exchange(false) || !touch_active) {
                return std::nullopt;
            }
            return pointer_message(monitor, x, y, 2);
    }
    return std::nullopt;
}

}  // namespace drelvane::background
