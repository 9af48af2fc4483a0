#pragma once

#include <cstdint>

#include "picker/style.h"
#include "settings.h"

namespace core::engine {
class Engine;
}  // namespace core::engine

namespace drelvane {

enum class WindowTheme : std::uint8_t { Light = 0, Dark = 1, None = 2 };

// The theme the engine's window reports; none without a window or a report.
WindowTheme window_theme(const core::engine::Engine& engine);

// The style of a theme setting: System follows a light window theme and is dark otherwise.
const Style& style_for_theme(Theme theme, WindowTheme window);

// Paints the scene's registered bindings again with `style`; a missing scene is left alone.
void recolor_scene(core::engine::Engine& engine, std::uint64_t scene_id, const Style& style);

// Recolours the scene's choice-row buttons so that each row highlights the settings' value; a
// scene without choice rows is left alone.
void refresh_option_buttons(core::engine::Engine& engine, std::uint64_t scene_id,
                            const Style& style, const Settings& settings);

// Chooses the style of the settings' theme, makes it current, paints the scene with it and
// returns it.
Style apply_theme(core::engine::Engine& engine, std::uint64_t scene_id, const Settings& settings);

}  // namespace drelvane
