/*
 * Checks the boxes that bound a glyph's ink and the vertical offsets computed from them to centre
 * icons, first for a character the font lacks and then for one it has.
 */
#include "picker/glyph_box.h"

#include "base/font/shared_font.h"

#include <gtest/gtest.h>

namespace drelvane {
namespace {

constexpr char32_t kMissing = 0xF8FF;  // private use, and no glyph of the font

TEST(GlyphBoxTest, MissingGlyphsFallBackAndPresentOnesCentreTheirInk) {
    ASSERT_FALSE(core::base::shared_font()->glyphs.contains(kMissing));
    EXPECT_EQ(glyph_ink_box(kMissing), (InkBox{0, 0, 65, 65}));
    // Both fallback boxes have their middle at 32.5, here 10 + 45 / 2, so a missing glyph is not
    // shifted.
    EXPECT_EQ(glyph_ink_box_or_default(kMissing), (InkBox{0, 10, 45, 45}));
    EXPECT_EQ(icon_centering(22.0f, kMissing), 0.0f) << "a full cell is centred already";

    const InkBox gear = glyph_ink_box(0xE000);
    ASSERT_NE(gear, (InkBox{0, 0, 65, 65})) << "the font has the gear";
    EXPECT_EQ(glyph_ink_box_or_default(0xE000), gear);
    // Distance from the ink's middle (top plus half the height) to the middle of the 65-unit cell.
    const float offset = 32.5f - (gear[3] * 0.5f + gear[1]);
    EXPECT_FLOAT_EQ(gear_centering(0xE000), offset * 0.6875f);
    EXPECT_FLOAT_EQ(icon_centering(44.0f, 0xE000), offset * 0.5f);
}

}  // namespace
}  // namespace drelvane
