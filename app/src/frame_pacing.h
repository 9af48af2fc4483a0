#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "scenes/scene_kind.h"
#include "settings.h"

namespace core::engine {
class Engine;
}  // namespace core::engine

namespace drelvane {

// The frame-rate cap the settings ask for; none lets the engine pace by itself.
std::optional<float> frame_rate_cap(const Settings& settings);
// "Some(30.0)" or "None", as the pacing log line shows the cap.
std::string cap_debug_text(std::optional<float> cap);
// 30 for the scenes that look right at half rate, 60 for the others and the picker (none).
float scene_frame_rate_hint(std::optional<SceneKind> scene);

// The engine's frame limits for the settings and the scene shown (none: the picker).
void apply_frame_pacing(core::engine::Engine& engine, const Settings& settings,
                        std::optional<SceneKind> scene);

// How long a desktop background shows one scene before moving on; none while cycling is off.
std::optional<std::chrono::seconds> auto_cycle_period(AutoCycle cycle);

}  // namespace drelvane
