/*
 * Keeps process-wide switches and factors for animation and scene resolution in independent
 * relaxed atomics. Float settings are sanitised when stored and again when read, so callers get
 * finite values. The manual and automatic dividers are stored apart and multiplied only when the
 * effective divider is asked for. The size-based calculation at the end merely returns its
 * suggestion; it takes effect once a caller passes it to set_auto_divider.
 */
#include "engine/engine_settings.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

namespace core::engine {

namespace {

// f32 values live as their bits so that every value is a plain lock-free word.
class AtomicF32 {
  public:
    explicit AtomicF32(float initial) : bits_(std::bit_cast<std::uint32_t>(initial)) {}
    float load() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }
    void store(float v) { bits_.store(std::bit_cast<std::uint32_t>(v), std::memory_order_relaxed); }

  private:
    std::atomic<std::uint32_t> bits_;
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

std::atomic<bool> g_touch_animation{true};
std::atomic<bool> g_unlock_animation{true};
AtomicF32 g_time_scale{1.0f};
std::atomic<bool> g_scene_scaling{true};
AtomicF32 g_resolution_divider{1.0f};
AtomicF32 g_auto_divider{1.0f};
std::atomic<bool> g_resolution_auto{false};

// Negative values stop time at 0 while NaN and infinities fall back to normal speed, 1. There is
// no upper limit.
float sanitize_time_scale(float v) {
    if (!std::isfinite(v)) {
        return 1.0f;
    }
    return v < 0.0f ? 0.0f : v;
}

float sanitize_divider(float v) {
    return std::isfinite(v) ? std::clamp(v, 1.0f, 4.0f) : 1.0f;
}

// Only the lower bound is applied here, since set_auto_divider has already limited the stored
// value to 2.
float sanitize_auto_divider_read(float v) {
    return std::isfinite(v) ? std::max(v, 1.0f) : 1.0f;
}

}  // namespace

void set_touch_animation(bool enabled) {
    g_touch_animation.store(enabled, std::memory_order_relaxed);
}
bool touch_animation_enabled() {
    return g_touch_animation.load(std::memory_order_relaxed);
}

void set_unlock_animation(bool enabled) {
    g_unlock_animation.store(enabled, std::memory_order_relaxed);
}
bool unlock_animation_enabled() {
    return g_unlock_animation.load(std::memory_order_relaxed);
}

void set_time_scale(float scale) {
    g_time_scale.store(sanitize_time_scale(scale));
}
float time_scale() {
    return sanitize_time_scale(g_time_scale.load());
}

// The comparison is strict: a scale equal to the threshold counts as no motion.
bool motion_allowed() {
    return time_scale() > kMotionThreshold;
}

void set_scene_scaling(bool enabled) {
    g_scene_scaling.store(enabled, std::memory_order_relaxed);
}
bool scene_scaling_enabled() {
    return g_scene_scaling.load(std::memory_order_relaxed);
}

void set_resolution_divider(float divider) {
    g_resolution_divider.store(sanitize_divider(divider));
}
float resolution_divider() {
    return sanitize_divider(g_resolution_divider.load());
}

void set_auto_divider(float factor) {
    g_auto_divider.store(std::isfinite(factor) ? std::clamp(factor, 1.0f, 2.0f) : 1.0f);
}
float auto_divider() {
    return sanitize_auto_divider_read(g_auto_divider.load());
}

void set_resolution_auto(bool enabled) {
    g_resolution_auto.store(enabled, std::memory_order_relaxed);
}
bool resolution_auto_enabled() {
    return g_resolution_auto.load(std::memory_order_relaxed);
}

// With scaling off the stored dividers are kept but ignored. Otherwise a manual 3 and an automatic
// 1.5 give 4.5, limited to 4. The two are loaded separately, so a concurrent change may show in
// one and not the other.
float effective_resolution_divider() {
    if (!scene_scaling_enabled()) {
        return 1.0f;
    }
    return std::min(4.0f, resolution_divider() * auto_divider());
}

float auto_resolution_divider(std::uint32_t width, std::uint32_t height) {
    // The casts come before the product because 65536 x 65536 would wrap to 0 in 32 bits. The root
    // turns a ratio of areas into a ratio of side lengths: 1920 x 1080 gives 1, and 2560 x 1440
    // gives about 1.33.
    const float s = std::sqrt(static_cast<float>(width) * static_cast<float>(height) / 2073600.0f);
    // std::round rounds halves away from zero.
    const float r = std::round(4.0f * s) * 0.25f;
    // Steps are quarters: 1.33 becomes 5.33, rounds to 5 and yields 1.25. Smaller sizes, zero
    // included, end at 1, and anything above 3840 x 2160 in area stays at 2.
    return std::clamp(r, 1.0f, 2.0f);
}

}  // namespace core::engine
