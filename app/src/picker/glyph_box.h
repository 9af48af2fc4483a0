#pragma once

#include <array>

namespace drelvane {

// (x, y, width, height) of a glyph's ink in its 65-unit cell.
using InkBox = std::array<float, 4>;

// The shared font's ink box of the glyph; (0, 0, 65, 65) for a glyph the font lacks.
InkBox glyph_ink_box(char32_t code_point);
// The same with (0, 10, 45, 45) for a missing glyph.
InkBox glyph_ink_box_or_default(char32_t code_point);
// The top inset that centres the glyph's ink optically in an icon of text size `size`.
float icon_centering(float size, char32_t code_point);
// The gear's: the same centring for the 44.6875 gear text.
float gear_centering(char32_t code_point);

}  // namespace drelvane
