/*
 * Keeps one process-wide clock as the bits of a double in an atomic word, which
 * advance_animation_clock moves forward and the two readers decode. Relaxed ordering is enough
 * because the clock publishes no other data.
 */
#include "engine/animation_clock.h"

#include "engine/engine_settings.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

namespace core::engine {

namespace {

// The f64 clock as its bits: a read-modify-write word without a lock.
std::atomic<std::uint64_t> g_clock_bits{std::bit_cast<std::uint64_t>(0.0)};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

}  // namespace

double animation_clock_seconds() {
    return std::bit_cast<double>(g_clock_bits.load(std::memory_order_relaxed));
}

float animation_time() {
    // The remainder is taken in double before narrowing: 3725.5 s becomes 125.5.
    return static_cast<float>(std::fmod(animation_clock_seconds(), 3600.0));
}

void advance_animation_clock(float dt) {
    // Written as a negation so that NaN is refused as well.
    if (!(dt > 0.0f) || !std::isfinite(dt)) {
        return;
    }
    const double add = static_cast<double>(dt) * static_cast<double>(time_scale());
    if (add == 0.0) {
        return;
    }
    std::uint64_t expected = g_clock_bits.load(std::memory_order_relaxed);
    // A failed exchange reloads expected, so the sum is rebuilt from the newest value.
    while (!g_clock_bits.compare_exchange_weak(
        expected, std::bit_cast<std::uint64_t>(std::bit_cast<double>(expected) + add),
        std::memory_order_relaxed)) {
    }
}

}  // namespace core::engine
