/*
 * Turns outline text into glyphs keyed by code point, lays their cells out in an atlas and
 * measures text with them. Parsing fills the whole map before assign_cells runs, since the column
 * count depends on how many glyphs there are and on the largest width and height. Measuring needs
 * only a glyph's height and ink box, so it does not depend on the atlas layout.
 */
#include "base/font/font.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "base/font/glyph_key.h"
#include "embedded/base_assets.h"
#include "util/utf8.h"

namespace core::base {

namespace {

// Code points of well-formed UTF-8 (what util::utf8_lossy hands back).
template <typename F>
void for_each_code_point(std::string_view utf8, F&& f) {
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        std::size_t length = 1;
        char32_t code = lead;
        // The lead byte is tested from the longest form down, because 0xF0 and above would also
        // pass the lower limits. For the bytes 0xC3 0xA9 the mask leaves 3 and the second byte
        // adds 41, so the code is 3 * 64 + 41 = 233.
        if (lead >= 0xF0) {
            length = 4;
            code = lead & 0x07u;
        } else if (lead >= 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xC0) {
            length = 2;
            code = lead & 0x1Fu;
        }
        for (std::size_t i = 1; i < length && at + i < utf8.size(); ++i) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3Fu);
        }
        f(code);
        at += length;
    }
}

// Cells left to right in rows as wide as `columns` of the widest glyph, at glyph scale.
void assign_cells(Font& font) {
    if (font.glyphs.empty()) {
        return;
    }
    float max_w = 0.0f;
    float max_h = 0.0f;
    for (const auto& [code, glyph] : font.glyphs) {
        max_w = std::max(max_w, glyph.width);
        max_h = std::max(max_h, glyph.height);
    }
    const auto n = static_cast<float>(font.glyphs.size());
    // Picks columns that make the atlas roughly square: 100 glyphs of at most 10 by 20 give
    // ceil(sqrt(200)) = 15 columns and 7 rows, so 150 by 140 units before scaling.
    const float columns = std::ceil(std::sqrt(n / (max_w / max_h)));
    const float row_width = max_w * columns;
    float x = 0.0f;
    float y = 0.0f;
    for (auto& [code, glyph] : font.glyphs) {
        glyph.atlas_rect = {x, y, glyph.width, glyph.height};
        x += glyph.width;
        if (x + glyph.width > row_width) {
            y += glyph.height;
            x = 0.0f;
        }
    }
    for (auto& [code, glyph] : font.glyphs) {
        for (float& v : glyph.atlas_rect) {
            v *= Font::kAtlasScale;
        }
        glyph.block.dim = {0.0f, 0.0f, glyph.atlas_rect[2], glyph.atlas_rect[3]};
    }
    const float rows = std::ceil(n / columns);
    font.atlas_size = {Font::kAtlasScale * max_w * columns, Font::kAtlasScale * max_h * rows};
}

}  // namespace

Font Font::load() {
    const auto bytes = embedded::base_assets::font_glyphs_txt.bytes();
    return from_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Font Font::from_text(std::string_view text) {
    Font font;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        SvgPath glyph = SvgPath::parse(std::string(line));
        const std::uint32_t code = glyph.code_point;
        font.glyphs.insert_or_assign(code, std::move(glyph));
        at = end + 1;
    }
    assign_cells(font);
    return font;
}

// Spacing is added after the last character too, so three characters include it three times, and
// empty text measures 0.
float Font::measure_text(std::string_view text, float size, float spacing, float scale) const {
    float width = 0.0f;
    for_each_code_point(util::utf8_lossy(text),
                        [&](char32_t c) { width += advance(c, size, spacing, scale); });
    return width;
}

float Font::advance(char32_t c, float size, float spacing, float scale, float* ink) const {
    const auto glyph = glyphs.find(c == U' ' ? 0u : glyph_key(c));
    float inked = 0.0f;
    // A zero height would divide by zero, so such a glyph keeps an ink of 0. With size 32, height
    // 16 and ink_bbox[2] of 10 the ink is 20, and spacing 1 at scale 2 makes the advance 22.
    if (glyph != glyphs.end() && glyph->second.height != 0.0f) {
        inked = size / glyph->second.height * glyph->second.ink_bbox[2];
    }
    if (ink != nullptr) {
        *ink = inked;
    }
    return inked + spacing * scale;
}

}  // namespace core::base
