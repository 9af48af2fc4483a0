/*
 * Converts screen pixels into fractions of a monitor, and clamps them only when a message is
 * built.
 */
#include "background/input/pointer_position.h"

namespace drelvane::background {

float clamp_unit(float value) {
    // Every comparison with NaN is false, so NaN comes out as it went in.
    const float low = value < 0.0f ? 0.0f : value;
    return low > 1.0f ? 1.0f : low;
}

UnitPoint pointer_position(const ScreenRect& monitor, std::int32_t x, std::int32_t y) {
    // Widened first, since the difference of two 32-bit coordinates may not fit in 32 bits.
    const std::int64_t width = std::int64_t{monitor.right} - monitor.left;
    const std::int64_t height = std::int64_t{monitor.bottom} - monitor.top;
    const float w = width > 1 ? static_cast<float>(width) : 1.0f;
    const float h = height > 1 ? static_cast<float>(height) : 1.0f;
    // On a monitor from 1920 to 3840, x 2880 gives 960 / 1920 = 0.5, and x 1900 gives about -0.01,
    // which pointer_message raises to 0.
    return UnitPoint{static_cast<float>(std::int64_t{x} - monitor.left) / w,
                     static_cast<float>(std::int64_t{y} - monitor.top) / h};
}

core::engine::msg::Pointer pointer_message(const ScreenRect& monitor, std::int32_t x,
                                           std::int32_t y, std::uint8_t phase) {
    const UnitPoint at = pointer_position(monitor, x, y);
    return core::engine::msg::Pointer{clamp_unit(at.x), clamp_unit(at.y), 1.0f, phase};
}

}  // namespace drelvane::background
