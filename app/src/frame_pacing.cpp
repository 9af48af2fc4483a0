/*
 * Turns the settings and the scene on show into frame-rate limits for the engine, and the
 * auto-cycle setting into a period. The cap comes from the settings alone and the hint from the
 * scene alone; apply_frame_pacing hands both to the engine.
 */
#include "frame_pacing.h"

#include <fmt/format.h>

#include "engine/engine.h"
#include "util/log.h"

namespace drelvane {

namespace {

constexpr const char* kTarget = "drelvane";

}  // namespace

std::optional<float> frame_rate_cap(const Settings& settings) {
    // Battery saver wins over the chosen rate: with Unlimited selected the cap is still 30, not
    // 240.
    if (settings.battery_saver) {
        return 30.0f;
    }
    switch (settings.frame_rate) {
        case FrameRate::Auto:
            return std::nullopt;
        case FrameRate::Thirty:
            return 30.0f;
        case FrameRate::Sixty:
            return 60.0f;
        case FrameRate::Unlimited:
            // Unlimited still sets a cap, of 240; only Auto leaves it empty.
            return 240.0f;
    }
    return std::nullopt;
}

std::string cap_debug_text(std::optional<float> cap) {
    return cap ? fmt::format("Some({:.1f})", *cap) : std::string("None");
}

float scene_frame_rate_hint(std::optional<SceneKind> scene) {
    return scene == SceneKind::Lava || scene == SceneKind::Clouds ? 30.0f : 60.0f;
}

void apply_frame_pacing(core::engine::Engine& engine, const Settings& settings,
                        std::optional<SceneKind> scene) {
    const std::optional<float> cap = frame_rate_cap(settings);
    engine.set_scene_frame_rate(scene_frame_rate_hint(scene));
    engine.set_scene_active(scene.has_value());
    KLOG_INFO(kTarget, "Effective frame-rate cap: {}", cap_debug_text(cap));
    // A cap of 30 is passed as (1, 30.0), no cap as (0, 0.0).
    engine.set_frame_limit(cap ? 1 : 0, cap.value_or(0.0f));
}

std::optional<std::chrono::seconds> auto_cycle_period(AutoCycle cycle) {
    using std::chrono::seconds;
    switch (cycle) {
        case AutoCycle::Off:
            return std::nullopt;
        case AutoCycle::FifteenMinutes:
            return seconds(900);
        case AutoCycle::OneHour:
            return seconds(3600);
        case AutoCycle::SixHours:
            return seconds(21600);
        case AutoCycle::OneDay:
            return seconds(86400);
    }
    return std::nullopt;
}

}  // namespace drelvane
