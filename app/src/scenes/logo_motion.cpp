/*
 * Works out the look of each logo layer from time and interaction ages, without keeping state.
 * logo_glyph prepares a layer once; after that logo_beat and logo_swell give values common to all
 * layers, which place_logo_glyph combines with the layer's own bounds and kind into a quad and a
 * colour.
 */
#include "scenes/logo_motion.h"

#include <algorithm>
#include <cmath>

namespace drelvane {

namespace {

bool is_glow(LogoKind kind) {
    return kind == 3 || kind == 4;
}

float ease(float a) {
    return a * a * (3.0f - 2.0f * a);
}

// The whole part is removed in double precision before narrowing, so the beat stays smooth after a
// long run.
float fraction(double x) {
    return float(x - std::floor(x));
}

}  // namespace

LogoGlyph logo_glyph(const core::base::SvgPath& path, LogoKind kind) {
    LogoGlyph glyph;
    glyph.block = path.block;
    glyph.block.col = {0.0f, 1.0f, 0.0f, 1.0f};
    glyph.block.config = {1.0f, is_glow(kind) ? 1.0f : 0.0f, 0.0f, 0.0f};
    glyph.kind = kind;
    glyph.bounds = core::base::SvgPath::uv_bounds(glyph.block, is_glow(kind) ? 0.07f : 0.03f);
    return glyph;
}

float logo_bump(float f) {
    if (f < 0.25f) {
        return ease(4.0f * f);
    }
    if (f < 0.5f) {
        return ease(4.0f * (0.5f - f));
    }
    return 0.0f;
}

LogoBeat logo_beat(double seconds) {
    const float phase = fraction(seconds / 2.4);
    // The half-turn offset makes the groups alternate: at 0.6 s the phase is 0.25, so a is 1 and b
    // is 0; at 1.8 s they swap.
    return {logo_bump(phase), logo_bump(fraction(double(phase) + 0.5))};
}

LogoSwell logo_swell(float since_release, float unlock_age) {
    const float g = std::exp(-3.2f * unlock_age);
    const float h = std::exp(-24.0f * since_release * since_release);
    // Unlock and release together can reach a scale of 1.32, but the glow stops at 1.
    return {1.0f + 0.22f * g + 0.1f * h, std::min(g + h, 1.0f)};
}

glm::vec4 logo_colour(LogoKind kind, LogoBeat beat, float glow) {
    const float c = beat.a;
    const float e = beat.b;
    const float g = glow;
    switch (kind) {
        case 0:
            return {0.0f, std::max((c + e) / 2.0f, g) * 0.032f + 0.013f, 0.0f, 1.0f};
        case 1:
            return {0.0f, std::max(e, g) * (0.45f * g + 0.55f - 0.216f) + 0.216f, 0.0f, 1.0f};
        case 2:
            return {0.0f, std::max(c, g) * 0.5f + 0.5f, 0.0f, 1.0f};
        case 3:
            // Glow layers keep full green and pulse through alpha, so with no beat and no swell
            // they are fully transparent.
            return {0.0f, 1.0f, 0.0f, std::min(e * 0.5f + 0.85f * g, 1.0f)};
        default:
            return {0.0f, 1.0f, 0.0f, std::min(c * 0.5f + 0.85f * g, 1.0f)};
    }
}

LogoGlyphPlacement place_logo_glyph(const LogoGlyph& glyph, const core::base::Rect& rect,
                                    LogoBeat beat, LogoSwell swell) {
    const float w = std::max(rect.width * swell.scale, 1.0f);
    const float h = std::max(rect.height * swell.scale, 1.0f);
    // Keeps the swell centred: x 100 and width 200 at scale 1.22 give w = 244 and x = 78.
    const float x = rect.x + rect.width / 2.0f - w / 2.0f;
    const float y = rect.y + rect.height / 2.0f - h / 2.0f;
    const auto [x0, y0, x1, y1] = glyph.bounds;
    const float bw = x1 - x0;
    const float bh = y1 - y0;

    LogoGlyphPlacement placed;
    placed.block = glyph.block;
    // The quad covers only the glyph's bounds, so the block carries their origin and the full logo
    // size here, and their extent in config.
    placed.block.dim = {x0, y0, w, h};
    placed.block.col = logo_colour(glyph.kind, beat, swell.glow);
    placed.block.config = {glyph.block.config.x, glyph.block.config.y, bw, bh};
    placed.translation = {x + x0 * w, y + y0 * h, 0.0f};
    placed.scale = {std::max(w * bw, 1.0f), std::max(h * bh, 1.0f), 1.0f};
    return placed;
}

}  // namespace drelvane
