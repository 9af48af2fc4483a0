/*
 * Checks the colour arithmetic behind the picker's styles, then applies it to both built-in
 * styles, so a palette edit that makes text hard to read fails here. The last test covers how a
 * style is matched to its theme name.
 */
#include "picker/contrast.h"

#include "picker/style.h"

#include <gtest/gtest.h>

namespace drelvane {
namespace {

TEST(ContrastTest, WcagRatiosAndDarkness) {
    const Rgba white{1, 1, 1, 1};
    const Rgba black{0, 0, 0, 0.2f};
    // White on black is (1 + 0.05) / (0 + 0.05) = 21 in either argument order; the alpha of 0.2
    // plays no part.
    EXPECT_NEAR(contrast_ratio(white, black), 21.0f, 1e-4f);
    EXPECT_NEAR(contrast_ratio(black, white), 21.0f, 1e-4f);
    EXPECT_FLOAT_EQ(contrast_ratio(DARK_STYLE.accent, DARK_STYLE.accent), 1.0f);
    // At this threshold the sRGB curve is still linear, and a grey's luminance equals its linear
    // channel value, about 0.00304.
    EXPECT_NEAR(relative_luminance({0.03928f, 0.03928f, 0.03928f, 1}), 0.03928f / 12.92f, 1e-7f);
    EXPECT_TRUE(is_dark_color(DARK_STYLE.page));
    EXPECT_FALSE(is_dark_color(LIGHT_STYLE.page));
    EXPECT_FALSE(is_dark_color(DARK_STYLE.text));
}

TEST(ContrastTest, BothStylesKeepTheirTextReadable) {
    for (const Style* style : {&DARK_STYLE, &LIGHT_STYLE}) {
        SCOPED_TRACE(style_name(*style));
        EXPECT_GE(contrast_ratio(style->text, style->page), 7.0f);
        EXPECT_GE(contrast_ratio(style->text, style->tile), 7.0f);
        EXPECT_GE(contrast_ratio(style->text_muted, style->tile), 4.5f);
    }
}

TEST(ContrastTest, ThemeNamesFollowTheCanonicalStyle) {
    Style almost_light = LIGHT_STYLE;
    // One changed component is enough: whatever differs from LIGHT_STYLE counts as Dark, however
    // light it looks.
    almost_light.shade[3] = 0.5f;
    EXPECT_EQ(theme_name(LIGHT_STYLE), "Light");
    EXPECT_EQ(theme_name(DARK_STYLE), "Dark");
    EXPECT_EQ(theme_name(almost_light), "Dark");
    EXPECT_EQ(&canonical_style(LIGHT_STYLE), &LIGHT_STYLE);
    EXPECT_EQ(&canonical_style(almost_light), &DARK_STYLE);
}

}  // namespace
}  // namespace drelvane
