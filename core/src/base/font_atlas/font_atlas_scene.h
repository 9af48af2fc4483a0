#pragma once

#include <cstdint>
#include <limits>

#include "base/font/font.h"
#include "engine/font_atlas_render.h"
#include "engine/scene.h"

namespace core::base {

// Name of the atlas scene's mesh and pipeline, and the texture name texts sample the atlas by.
inline constexpr const char* kFontAtlasName = "font_atlas";
inline constexpr std::uint64_t kFontAtlasSceneId = std::numeric_limits<std::uint64_t>::max();

// The off-screen scene that draws every glyph's distance field into its atlas cell: one world
// unit per atlas pixel, one path quad per glyph in the font's order.
engine::Scene build_font_atlas_scene(const Font& font);

// The shared font's atlas scene and size, for the engine to render the atlas from on Execute
// (Engine::set_font_atlas_scene).
engine::FontAtlasScene shared_font_atlas_scene();

// Puts the rendered atlas into `scene`'s textures under "font_atlas", replacing an older entry;
// nothing while the atlas is not rendered. For scene copies drawn outside the frame loop.
void font_atlas_texture(const Font& font, engine::Scene& scene);

}  // namespace core::base
