/*
 * Looks up style colors by slot and styles by name, and checks that the current style keeps what
 * is set.
 */
#include "picker/style.h"
#include "picker/current_style.h"

#include <gtest/gtest.h>

namespace drelvane {
namespace {

TEST(StyleTest, SlotsByNumberAndNames) {
    EXPECT_EQ(style_color(DARK_STYLE, 0), DARK_STYLE.page);
    EXPECT_EQ(style_color(DARK_STYLE, 7), DARK_STYLE.accent);
    EXPECT_EQ(style_color(LIGHT_STYLE, 12), LIGHT_STYLE.scroll_thumb);
    EXPECT_EQ(style_color(LIGHT_STYLE, 18), LIGHT_STYLE.active_border);
    EXPECT_EQ(style_color(LIGHT_STYLE, 19), LIGHT_STYLE.page);

    EXPECT_EQ(style_name(DARK_STYLE), "dark");
    EXPECT_EQ(style_name(LIGHT_STYLE), "light");
    Style almost = LIGHT_STYLE;
    almost.shade[3] = 0.41f;
    // One changed shade is enough for a light style to be named dark.
    EXPECT_EQ(style_name(almost), "dark");
}

TEST(StyleTest, CurrentStyleStartsDarkAndKeepsWhatIsSet) {
    EXPECT_EQ(current_style(), DARK_STYLE);
    set_current_style(LIGHT_STYLE);
    EXPECT_EQ(current_style(), LIGHT_STYLE);
    // The current style outlives the test, so dark is put back for later ones.
    set_current_style(DARK_STYLE);
}

}  // namespace
}  // namespace drelvane
