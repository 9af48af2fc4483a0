#pragma once

// The Korvel logo scene's layers and its motion as pure functions: which glyph and kind each of
// the fifteen layers draws, the 2.4-second beat of its two shape groups, the swell after an
// unlock or a release, and where each layer's quad and path block go for a node rectangle.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>

#include "base/rect.h"
#include "base/svg/svg_path.h"
#include "base/svg/svg_path_block.h"

namespace drelvane {

// 0 the backdrop fill; 1 and 2 the fills of groups B and A; 3 and 4 their glows.
using LogoKind = std::uint8_t;

struct LogoLayer {
    std::uint32_t code_point;
    LogoKind kind;
};

// In creation order, which is the drawing order: each glow lies under its fill.
inline constexpr std::array<LogoLayer, 15> kLogoLayers = {{
    {0xE001, 0},
    {0xE013, 4},
    {0xE013, 2},
    {0xE014, 4},
    {0xE014, 2},
    {0xE010, 3},
    {0xE010, 1},
    {0xE011, 3},
    {0xE011, 1},
    {0xE015, 4},
    {0xE015, 2},
    {0xE016, 4},
    {0xE016, 2},
    {0xE012, 3},
    {0xE012, 1},
}};

// One drawn layer of one shape.
struct LogoGlyph {
    core::base::SvgPathBlock block;
    std::uint64_t entity = 0;
    LogoKind kind = 0;
    std::array<float, 4> bounds{};  // x0, y0, x1, y1 in the path's 0..1 space, padded

    bool operator==(const LogoGlyph&) const = default;
};

// The layer of `kind` from the glyph's path: green, in the path shader's coloured mode, glowing
// for kinds 3 and 4, with the padded bounds of its shape (the glows get more room).
LogoGlyph logo_glyph(const core::base::SvgPath& path, LogoKind kind);

// 0 at the start of a half beat, rising to 1 at its quarter, back to 0 at its end, and 0 in the
// other half.
float logo_bump(float f);

// How lit the two groups are `seconds` after the widget was made.
struct LogoBeat {
    float a = 0.0f;  // group A (kinds 2 and 4)
    float b = 0.0f;  // group B (kinds 1 and 3)
};
LogoBeat logo_beat(double seconds);

// The swell from the unlock pulse and the release flash.
struct LogoSwell {
    float scale = 1.0f;  // of the whole logo about the node's centre
    float glow = 0.0f;   // 0..1: how far the swell lights every layer
};
LogoSwell logo_swell(float since_release, float unlock_age);

glm::vec4 logo_colour(LogoKind kind, LogoBeat beat, float glow);

// Where one layer goes: its path block for this update and its quad.
struct LogoGlyphPlacement {
    core::base::SvgPathBlock block;
    glm::vec3 translation{0.0f};
    glm::vec3 scale{1.0f};
};

// The layer placed for a node whose visual rectangle is `rect`.
LogoGlyphPlacement place_logo_glyph(const LogoGlyph& glyph, const core::base::Rect& rect,
                                    LogoBeat beat, LogoSwell swell);

}  // namespace drelvane
