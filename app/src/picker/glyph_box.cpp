/*
 * Looks up glyph ink boxes in the shared font, with a fallback box for missing glyphs, and derives
 * from them the inset that centres an icon.
 */
#include "picker/glyph_box.h"

#include <cstdint>

#include "base/font/shared_font.h"

namespace drelvane {

namespace {

constexpr float kCellMiddle = 32.5f;  // of the 65-unit glyph cell

InkBox ink_box_or(char32_t code_point, const InkBox& missing) {
    const auto font = core::base::shared_font();
    const auto found = font->glyphs.find(static_cast<std::uint32_t>(code_point));
    if (found == font->glyphs.end()) {
        return missing;
    }
    return found->second.ink_bbox;
}

float centering(const InkBox& box, float factor) {
    // Ink with y 10 and height 35 has its middle at 27.5, so the inset is 5 cell units times the
    // factor; a box of (0, 0, 65, 65) gives 0.
    return (kCellMiddle - (box[3] * 0.5f + box[1])) * factor;
}

}  // namespace

InkBox glyph_ink_box(char32_t code_point) {
    return ink_box_or(code_point, {0.0f, 0.0f, 65.0f, 65.0f});
}

InkBox glyph_ink_box_or_default(char32_t code_point) {
    return ink_box_or(code_point, {0.0f, 10.0f, 45.0f, 45.0f});
}

float icon_centering(float size, char32_t code_point) {
    return centering(glyph_ink_box(code_point), 22.0f / size);
}

float gear_centering(char32_t code_point) {
    return centering(glyph_ink_box(code_point), 0.6875f);
}

}  // namespace drelvane
