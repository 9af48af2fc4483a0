/*
 * Creates the lock-guarded state that the engine's threads share, opens it for reading or writing,
 * and rounds rectangles to whole pixels. The lock helpers hand back a guard, and the access lasts
 * as long as the caller keeps it. A snapshot copies the layout fields, so its result stays usable
 * after the guard is gone.
 */
#include "engine/engine_shared.h"

#include <cmath>

#include "util/panic.h"

namespace core::engine {

msg::ViewportChanged EngineShared::snapshot() const {
    return msg::ViewportChanged{
        .viewport = viewport,
        .ui_viewport = ui_viewport,
        .render_rect = render_rect,
        .scene_viewport = scene_viewport,
        .aspect = aspect,
        .scale_factor = scale_factor,
        .rotation = rotation,
    };
}

SharedEngineState make_engine_shared() {
    return std::make_shared<EngineSharedLock>();
}

EngineSharedLock::ReadGuard read_shared(const EngineSharedLock& lock) {
    auto guard = lock.read();
    if (!guard) {
        util::panic("EngineShared lock poisoned");
    }
    return guard;
}

EngineSharedLock::WriteGuard write_shared(EngineSharedLock& lock) {
    auto guard = lock.write();
    if (!guard) {
        util::panic("EngineShared lock poisoned");
    }
    return guard;
}

float round_half_even(float value) {
    constexpr float kExactLimit = 8388608.0f;  // 2^23
    // Written as a negation so that NaN, which fails the comparison, is returned here too.
    if (!(std::fabs(value) <= kExactLimit)) {
        return value;
    }
    const float rounded = std::round(value);  // ties away from zero
    // A difference of exactly 0.5 marks a tie, and halving before rounding finds the even
    // neighbour: 2.5 first gives 3, then 2 * round(1.25) = 2.
    if (std::fabs(rounded - value) == 0.5f) {
        return 2.0f * std::round(value * 0.5f);
    }
    return rounded;
}

Rect4 round_rect(const Rect4& rect) {
    return {round_half_even(rect[0]), round_half_even(rect[1]), round_half_even(rect[2]),
            round_half_even(rect[3])};
}

}  // namespace core::engine
