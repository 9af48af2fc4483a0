#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include "base/svg/svg_path.h"

namespace core::base {

// The engine's vector font: one outline per code point, each with its cell in the font atlas.
// Never changes after loading. The rendered atlas texture lives in the process-wide slot of
// base/font_atlas_texture.h.
struct Font {
    // Atlas pixels per glyph unit.
    static constexpr float kAtlasScale = 2.0f;

    // The font compiled into the executable.
    static Font load();
    // One outline line per glyph; a later line for the same code point replaces the earlier one.
    // Stops the calling thread (util::Panic) on a line with too many segments.
    static Font from_text(std::string_view text);

    // Width in pixels of UTF-8 `text` at `size` pixels per glyph box height: the sum of the
    // characters' advances.
    float measure_text(std::string_view text, float size, float spacing, float scale) const;

    // How far one character moves the pen at `size` pixels per glyph box height, `spacing`
    // times `scale` included. The one rule that measuring, cutting and drawing a text share:
    // a space advances as glyph 0 (the font has no space glyph), any other character as the
    // ink width of the glyph glyph_key picks for it, and one whose glyph is missing by the
    // spacing alone. `ink` gets the advance without the spacing.
    float advance(char32_t c, float size, float spacing, float scale, float* ink = nullptr) const;

    // Ordered by code point, so the cells are the same in every run.
    std::map<std::uint32_t, SvgPath> glyphs;
    std::array<float, 2> atlas_size{};
    float atlas_scale = kAtlasScale;
};

}  // namespace core::base
