// The font atlas drawn on a real context: each glyph's distance field lands in its own cell,
// with the outline at alpha 0.5.

#include "support/context_fixture.h"

#include "base/font/shared_font.h"
#include "base/font_atlas/font_atlas_scene.h"
#include "engine/offscreen_description.h"
#include "vulkan/vulkan_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using core::base::Font;

class FontAtlasRenderTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        make_context();
    }
};

TEST_F(FontAtlasRenderTest, GlyphCellsHoldTheirDistanceFields) {
    const Font& font = *core::base::shared_font();
    const auto scene = core::base::build_font_atlas_scene(font);
    const auto [width, height] = font.atlas_size;
    auto texture = ctx().render_offscreen(core::engine::offscreen_description(scene),
                                          {0.0f, 0.0f, width, height}, std::nullopt);
    ASSERT_TRUE(texture.ok()) << texture.error().name();
    auto read = texture->read_back(*ctx().graphics_command_pool(), ctx().gpu().graphics);
    ASSERT_TRUE(read.ok()) << read.error().name();
    const std::vector<std::uint8_t>& rgba = read.value();
    const auto w = static_cast<std::size_t>(width);
    ASSERT_EQ(rgba.size(), w * static_cast<std::size_t>(height) * 4);

    // Alpha at glyph units (x, y) of a glyph's cell.
    const auto alpha = [&](std::uint32_t code, float x, float y) {
        const auto& cell = font.glyphs.at(code).atlas_rect;
        const auto px = static_cast<std::size_t>(cell[0] + x * font.atlas_scale);
        const auto py = static_cast<std::size_t>(cell[1] + y * font.atlas_scale);
        return int{rgba[(py * w + px) * 4 + 3]};
    };
    struct Probe {
        std::uint32_t code;
        float x, y;
        bool inside;
    };
    const Probe probes[] = {
        {'A', 12.5f, 20.0f, true},     // left stem
        {'A', 22.5f, 20.0f, false},    // the hole
        {'A', 22.5f, 40.0f, false},    // between the legs
        {'A', 2.0f, 2.0f, false},      // the cell's margin
        {0, 22.5f, 27.5f, true},       // the fallback box
        {0xE001, 22.5f, 32.5f, true},  // the disc, drawn with curves
        {0xE001, 2.0f, 12.0f, false},  // outside its circle, inside its box
        {'.', 22.5f, 42.5f, true},    {'.', 22.5f, 20.0f, false},
    };
    for (const Probe& p : probes) {
        const int a = alpha(p.code, p.x, p.y);
        if (p.inside) {
            EXPECT_GT(a, 128) << p.code << " at " << p.x << ", " << p.y;
        } else {
            EXPECT_LT(a, 128) << p.code << " at " << p.x << ", " << p.y;
        }
    }
}

}  // namespace
