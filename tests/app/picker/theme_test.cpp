/*
 * Checks which style a theme setting selects for each window theme: an explicit Dark or Light
 * setting overrides the window, and System turns light only for a light window.
 */
#include "picker/theme.h"

#include "engine/engine.h"

#include <gtest/gtest.h>

namespace drelvane {
namespace {

TEST(ThemeTest, SystemFollowsOnlyALightWindowAndIsDarkWithoutOne) {
    const core::engine::Engine engine = core::engine::Engine::new_service({});
    EXPECT_EQ(window_theme(engine), WindowTheme::None);
    struct Case {
        Theme theme;
        WindowTheme window;
        const Style* style;
    };
    const Case cases[] = {
        {Theme::Dark, WindowTheme::Light, &DARK_STYLE},
        {Theme::Light, WindowTheme::Dark, &LIGHT_STYLE},
        {Theme::System, WindowTheme::Light, &LIGHT_STYLE},
        {Theme::System, WindowTheme::Dark, &DARK_STYLE},
        {Theme::System, WindowTheme::None, &DARK_STYLE},
    };
    for (const Case& c : cases) {
        // Compares addresses, so style_for_theme must return a reference to the shared style
        // object and not to a copy.
        EXPECT_EQ(&style_for_theme(c.theme, c.window), c.style)
            << int(c.theme) << " " << int(c.window);
    }
}

}  // namespace
}  // namespace drelvane
