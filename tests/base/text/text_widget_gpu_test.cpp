// Texts laid out by a UI tree and drawn offscreen from the real font atlas, itself rendered on
// the test device first: ink of the text's colour inside its box and none outside it, placed
// as its alignment says.

#include "support/manual_ui_clock.h"
#include "support/offscreen_render_test.h"
#include "support/ui_test_hub.h"

#include "base/font/shared_font.h"
#include "base/font_atlas/font_atlas_scene.h"
#include "base/panel.h"
#include "base/text/text_widget.h"
#include "base/ui_manager.h"
#include "engine/camera_orthographic.h"
#include "engine/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using core::base::Rect;
using core::base::TextAlign;
using namespace core::base::layout;
using Pixels = std::vector<std::uint8_t>;

constexpr std::uint32_t kWidth = 400;
constexpr std::uint32_t kHeight = 170;

struct Row {
    const char* name;
    TextAlign align;
    Rect box;
};
const std::vector<Row> kRows = {
    {"left", TextAlign::left(), {20, 10, 360, 40}},
    {"center", TextAlign::center(), {20, 65, 360, 40}},
    {"right", TextAlign::right(), {20, 120, 360, 40}},
};

// Where ink of the text colour (yellow on a dark blue panel) lies in a region.
struct Ink {
    int count = 0;
    int left = 1 << 20;
    int right = -1;
};

Ink ink_in(const Pixels& p, int x0, int y0, int x1, int y1) {
    Ink ink;
    for (int y = std::max(y0, 0); y < std::min(y1, int(kHeight)); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, int(kWidth)); ++x) {
            const std::size_t i = (std::size_t(y) * kWidth + std::size_t(x)) * 4;
            // Red well above the background's: some of the text's colour is there.
            if (p[i] > 60) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
        }
    }
    return ink;
}

class TextRenderTest : public korvel_test::OffscreenRenderTest {
  protected:
    Pixels render(const core::engine::Scene& scene, const std::string& name) {
        return render_to_png(
            scene, kWidth, kHeight,
            std::filesystem::path(KORVEL_BINARY_DIR) / "ui_texts" / (name + ".png"));
    }
};

TEST_F(TextRenderTest, InkOfItsColourInsideItsBoxAsAligned) {
    const core::base::Font& font = *core::base::shared_font();
    auto atlas = renderer_->render_texture(core::base::build_font_atlas_scene(font),
                                           std::uint32_t(font.atlas_size[0]),
                                           std::uint32_t(font.atlas_size[1]));
    ASSERT_TRUE(atlas.ok()) << atlas.error().name();

    core::engine::Scene scene(
        1, core::engine::CameraOrthographic(0, 0, float(kWidth), float(kHeight), -1, 1, 0, true));
    scene.textures[core::base::kFontAtlasTextureName] = *atlas;
    korvel_test::UiTestHub test_hub;
    core::base::UiManager ui;
    core::base::Panel background(scene);
    background.set_color_at_once(core::base::kNodeIdle, {0.05f, 0.05f, 0.2f, 1});
    const auto root = ui.spawn_widget(std::move(background), std::nullopt, Fill{});
    korvel_test::ManualUiClock time;
    for (const Row& row : kRows) {
        core::base::TextWidget text(scene, "KORVEL 42", 30, 1, row.align, time.clock());
        text.set_color(core::base::kNodeIdle, {1, 0.9f, 0.2f, 1});
        const Rect& b = row.box;
        ui.spawn_widget(
            std::move(text), root,
            Inset{b.x, b.y, float(kWidth) - b.x - b.width, float(kHeight) - b.y - b.height});
    }
    // An empty text draws nothing, and draws it validly.
    ui.spawn_widget(core::base::TextWidget(scene, "", 30, 0, TextAlign::left()), root, Fill{});
    core::engine::msg::ViewportChanged v;
    v.ui_viewport = {0, 0, float(kWidth), float(kHeight)};
    ui.handle_message(v, scene, test_hub.hub);
    time.advance(std::chrono::milliseconds(200));  // the fade from white is over
    ui.layout(test_hub.hub, scene);

    const Pixels p = render(scene, "texts");
    const float text_width = font.measure_text("KORVEL 42", 30, 1, 1);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const Rect& b = row.box;
        const Ink inside = ink_in(p, int(b.x), int(b.y), int(b.x + b.width), int(b.y + b.height));
        EXPECT_GT(inside.count, 300);
        float expected_left = b.x;
        if (row.align == TextAlign::center()) {
            expected_left = b.x + (b.width - text_width) / 2;
        } else if (row.align == TextAlign::right()) {
            expected_left = b.x + b.width - text_width;
        }
        // Glyph quads cover their ink only: the first stem starts the line.
        EXPECT_NEAR(inside.left, expected_left, 2.0f);
        EXPECT_LE(inside.right, int(expected_left + text_width));
        // The bright yellow itself shows somewhere.
        bool bright = false;
        for (int y = int(b.y); y < int(b.y + b.height) && !bright; ++y) {
            for (int x = inside.left; x <= inside.right && !bright; ++x) {
                const std::size_t i = (std::size_t(y) * kWidth + std::size_t(x)) * 4;
                bright = p[i] > 240 && p[i + 1] > 210 && p[i + 2] < 80;
            }
        }
        EXPECT_TRUE(bright);
    }
    // Nothing between and around the boxes.
    EXPECT_EQ(ink_in(p, 0, 0, 20, int(kHeight)).count, 0);
    EXPECT_EQ(ink_in(p, 380, 0, int(kWidth), int(kHeight)).count, 0);
    EXPECT_EQ(ink_in(p, 0, 50, int(kWidth), 65).count, 0);
    EXPECT_EQ(ink_in(p, 0, 105, int(kWidth), 120).count, 0);
    EXPECT_EQ(ink_in(p, 0, 160, int(kWidth), int(kHeight)).count, 0);
}

}  // namespace
