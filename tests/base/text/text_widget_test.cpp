/*
 * Checks text layout at three levels: layout_text turning a string and a box into glyph quads,
 * TextWidget putting those quads and a colour on a scene entity, and the compiled shaders agreeing
 * with the C++ uniform struct. The layout tests rest on the shared font, in which A and B advance
 * by 25 at size 65, so expected positions are sums of 25 and the spacing. The widget tests pass
 * hand-made nodes to update and then read the entity back from the scene. Fades run on a clock the
 * test advances by hand.
 */
#include "base/text/text_widget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "base/font/shared_font.h"
#include "embedded/base_shaders.h"
#include "engine/camera_orthographic.h"
#include "engine/scene.h"
#include "support/manual_ui_clock.h"
#include "support/spirv_blocks.h"

namespace core::base {
namespace {

const Font& font() {
    return *shared_font();
}

// Left edges of the glyph quads.
std::vector<float> xs(const std::vector<GlyphInstance>& glyphs) {
    std::vector<float> out;
    for (const GlyphInstance& g : glyphs) {
        out.push_back(g.dst[0]);
    }
    return out;
}

std::vector<GlyphInstance> laid(std::string_view text, Rect box,
                                TextAlign align = TextAlign::left(), float size = 65,
                                float spacing = 0, float scale = 1) {
    return layout_text(font(), text, box, size, spacing, scale, align);
}

TEST(LayoutTextTest, GlyphQuadsComeFromTheirAtlasCells) {
    const auto glyphs = laid("AB", {100, 50, 500, 65});
    ASSERT_EQ(glyphs.size(), 2u);
    // B starts where A's quad ends: 100 + 25.
    EXPECT_EQ(xs(glyphs), (std::vector<float>{100, 125}));
    const SvgPath& a = font().glyphs.at('A');
    EXPECT_EQ(glyphs[0].dst, (std::array<float, 4>{100, 50, 25, 65}));
    // The source starts 20 atlas pixels into the cell and is 50 wide for a quad 25 wide, so at
    // this size the atlas holds two pixels for one on screen. The height is the cell's whole
    // height.
    EXPECT_EQ(glyphs[0].src,
              (std::array<float, 4>{a.atlas_rect[0] + 20, a.atlas_rect[1], 50, a.atlas_rect[3]}));
    // Scale makes the line taller and the spacing wider.
    const auto scaled = laid("AB", {0, 0, 500, 200}, TextAlign::left(), 65, 2, 2);
    // (25 + 2) * 2 = 54: the scale applies to the spacing as well as to the advance.
    EXPECT_EQ(xs(scaled), (std::vector<float>{0, 54}));
    EXPECT_EQ(scaled[1].dst[3], 130);
}

// One TextAlign value carries flags for both axes, and the text is 50 by 65 in a box of 500 by
// 165. Centre gives x = 100 + (500 - 50) / 2 = 325 and y = 50 + (165 - 65) / 2 = 100; right gives
// 600 - 50 = 550 and bottom 215 - 65 = 150. Without a flag the text goes left and top. An edge
// flag wins over centre on its own axis, so left with centre keeps x at 100 and still centres y.
TEST(LayoutTextTest, Alignment) {
    struct Case {
        const char* name;
        TextAlign align;
        float x;
        float y;
    };
    const Rect box{100, 50, 500, 165};
    const std::vector<Case> cases = {
        {"left", TextAlign::left(), 100, 50},
        {"none", TextAlign{}, 100, 50},
        {"center", TextAlign::center(), 325, 100},
        {"center top", TextAlign::center() | TextAlign::top(), 325, 50},
        {"center bottom", TextAlign::center() | TextAlign::bottom(), 325, 150},
        {"right", TextAlign::right(), 550, 50},
        {"right bottom", TextAlign::right() | TextAlign::bottom(), 550, 150},
        {"left and center", TextAlign::left() | TextAlign::center(), 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto glyphs = laid("AB", box, c.align);
        ASSERT_EQ(glyphs.size(), 2u);
        EXPECT_EQ(glyphs[0].dst[0], c.x);
        EXPECT_EQ(glyphs[0].dst[1], c.y);
    }
}

TEST(LayoutTextTest, LinesAreTrimmedCutAndDropped) {
    // The comparison covers positions too: a leading space that moved the pen would shift A by 25.
    EXPECT_EQ(laid("  AB  ", {0, 0, 500, 65}), laid("AB", {0, 0, 500, 65}));
    EXPECT_EQ(laid("A\r\nB\n", {0, 0, 500, 130}).size(), 2u);
    EXPECT_EQ(laid("A\r\nB\n", {0, 0, 500, 130})[1].dst[1], 65);
    // Three lines 20 high in a box 50 high: the third does not fit. One line always shows.
    EXPECT_EQ(laid("A\nB\nC", {0, 0, 500, 50}, TextAlign::left(), 20).size(), 2u);
    EXPECT_EQ(laid("A\nB", {0, 0, 500, 10}, TextAlign::left(), 20).size(), 1u);
    // An empty line still takes its place.
    EXPECT_EQ(laid("A\n\nB", {0, 0, 500, 195})[1].dst[1], 130);

    // Six As in a width of 80 keep three, 75 wide, as a fourth would end at 100. With spacing 5
    // the third would end at 85, so two remain. In "A A A" the space also takes 25: the second A
    // ends at 75, which fits a width of 75 exactly but not one of 70. Unlike the first line of a
    // text, the first glyph of a line has no right to be shown.
    struct Cut {
        const char* text;
        float width;
        float spacing;
        std::size_t glyphs;
    };
    for (const Cut& c : {Cut{"AAAAAA", 80, 0, 3}, Cut{"AAAAAA", 80, 5, 2}, Cut{"A A A", 70, 0, 1},
                         Cut{"A A A", 75, 0, 2}, Cut{"AAA", 10, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.text << " in " << c.width);
        const Rect box{10, 0, c.width, 65};
        const auto glyphs = laid(c.text, box, TextAlign::left(), 65, c.spacing);
        EXPECT_EQ(glyphs.size(), c.glyphs);
        for (const GlyphInstance& g : glyphs) {
            EXPECT_LE(g.dst[0] + g.dst[2], box.x + box.width);  // nothing overflows
        }
        // A cut line is aligned by what is left of it.
        const auto right = laid(c.text, box, TextAlign::right(), 65, c.spacing);
        for (const GlyphInstance& g : right) {
            EXPECT_GE(g.dst[0], box.x);
        }
    }
}

TEST(LayoutTextTest, SpacesFallbacksAndMissingGlyphs) {
    // A space advances as the fallback box, spacing included, and draws nothing.
    EXPECT_EQ(xs(laid("A B", {0, 0, 500, 65}, TextAlign::left(), 65, 2)),
              (std::vector<float>{0, 54}));
    // Outside ASCII and the private use area: the fallback box.
    const auto accented = laid("\xC3\xA9", {0, 0, 500, 65});
    ASSERT_EQ(accented.size(), 1u);
    // Glyph 0 is the fallback box. The two bytes are one UTF-8 character, hence one quad and not
    // two.
    EXPECT_EQ(accented[0].src[1], font().glyphs.at(0).atlas_rect[1]);
    EXPECT_EQ(accented[0].src[0],
              font().glyphs.at(0).atlas_rect[0] + font().glyphs.at(0).ink_bbox[0] * 2);
    // A private-use code point without a glyph draws nothing and does not move the pen.
    ASSERT_FALSE(font().glyphs.contains(0xE0FF));
    // The three bytes are U+E0FF in UTF-8. The literal is split because B is a hex digit and would
    // otherwise be read as part of the escape before it.
    EXPECT_EQ(xs(laid("A\xEE\x83\xBF"
                      "B",
                      {0, 0, 500, 65})),
              (std::vector<float>{0, 25}));
    EXPECT_EQ(xs(laid("A\xEE\x83\xBF"
                      "B",
                      {0, 0, 500, 65}, TextAlign::left(), 65, 2)),
              (std::vector<float>{0, 27}))
        << "not even by the spacing";
    // Measuring agrees with the pen.
    EXPECT_FLOAT_EQ(font().measure_text("A \xEE\x83\xBF", 65, 0, 1), 50);
    // A box without width or height gives no quads. The rule that one line shows needs some
    // height, as the box 10 high had.
    EXPECT_TRUE(laid("AB", {0, 0, 0, 65}).empty());
    EXPECT_TRUE(laid("AB", {0, 0, 100, 0}).empty());
}

// A font without glyph 0 cannot supply the fallback box, so layout throws util::Panic instead of
// returning a partial result.
TEST(LayoutTextTest, AFontWithoutTheFallbackGlyphStops) {
    const Font bare = Font::from_text("I65 W45 H65 M10 10 L35 10\n");
    EXPECT_THROW(layout_text(bare, "A", {0, 0, 100, 65}, 65, 0, 1, TextAlign::left()), util::Panic);
}

class TextWidgetTest : public ::testing::Test {
  protected:
    // Both rectangles are the same, as for a node that no scrolling has moved.
    UiNode node(Rect visual, std::int32_t state = kNodeIdle) {
        UiNode n;
        n.visual_rect = visual;
        n.layout_rect = visual;
        n.state = state;
        return n;
    }
    TextUniforms uniforms(const TextWidget& text) {
        TextUniforms block;
        const auto& bytes = scene.find_entity(text.entity_id())->uniforms;
        // A fatal ASSERT cannot be used in a function that returns a value, so the test goes on
        // after a mismatch. The copy below takes the smaller of the two sizes and stays inside
        // both buffers.
        EXPECT_EQ(bytes.size(), sizeof(block));
        std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof(block)));
        return block;
    }
    std::size_t instance_count(const TextWidget& text) {
        return scene.find_entity(text.entity_id())->instance_count;
    }

    engine::Scene scene{1, engine::CameraOrthographic(0, 0, 100, 100, -1, 1, 0, true)};
    korvel_test::ManualUiClock time;
};

TEST_F(TextWidgetTest, EntityMeshAndPipeline) {
    // With two texts in the scene, the checks below also cover the mesh and pipeline names being
    // set up a second time.
    TextWidget text(scene, "AB", 20, 0, TextAlign::left());
    TextWidget other(scene, "C", 20, 0, TextAlign::left());
    EXPECT_TRUE(text.instances().empty());  // no box yet
    const engine::Entity& e = *scene.find_entity(text.entity_id());
    EXPECT_EQ(e.mesh, kFontMeshName);
    EXPECT_EQ(e.texture, std::string(kFontAtlasTextureName));
    EXPECT_FALSE(e.casts_shadow || e.receives_shadow);
    EXPECT_EQ(uniforms(text).dim, glm::vec4(0, 0, 1170, 1170));
    EXPECT_EQ(uniforms(text).col, glm::vec4(1));
    const auto& desc = scene.pipelines.at(kFontPipelineName);
    ASSERT_EQ(desc.vertex_bindings->size(), 2u);
    // 32 bytes are the two rectangles of a GlyphInstance, dst and src, at four floats each. The
    // binding steps once per glyph, not once per vertex.
    EXPECT_EQ((*desc.vertex_bindings)[1].stride, 32u);
    EXPECT_EQ((*desc.vertex_bindings)[1].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
    EXPECT_EQ(desc.vertex_attributes->size(), 4u);
    ASSERT_EQ(desc.set_layout_bindings.at(1).size(), 2u);
    EXPECT_EQ(desc.set_layout_bindings[1][1].descriptorType,
              VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    EXPECT_EQ(desc.cull_mode, VkCullModeFlags{VK_CULL_MODE_FRONT_BIT});
    EXPECT_TRUE(desc.alpha_blend);
    EXPECT_EQ(scene.meshes.count(kFontMeshName), 1u);
    EXPECT_FALSE(text.is_interactive());
}

TEST_F(TextWidgetTest, LaysOutWhenTheRectangleChangesAndWritesOnlyChanges) {
    TextWidget text(scene, "AB", 65, 0, TextAlign::left());
    engine::Entity& e = *scene.find_entity(text.entity_id());
    text.update(scene, node({10, 20, 300, 65}));
    EXPECT_EQ(text.instances().size(), 2u);
    EXPECT_EQ(instance_count(text), 2u);
    // The first update set these flags. They are cleared by hand so that a write by the next
    // update would show.
    e.instances_dirty = false;
    e.uniforms_dirty = false;
    text.update(scene, node({10, 20, 300, 65}));
    EXPECT_FALSE(e.instances_dirty || e.uniforms_dirty);

    // A zero rectangle leaves no glyphs; the entity keeps one empty quad.
    text.update(scene, node({10, 20, 0, 0}));
    EXPECT_TRUE(text.instances().empty());
    // An instance count of 1 can therefore mean no glyph at all; instances() tells the two cases
    // apart.
    EXPECT_EQ(instance_count(text), 1u);
    GlyphInstance drawn;
    std::memcpy(&drawn, e.instances->data(), sizeof(drawn));
    EXPECT_EQ(drawn, GlyphInstance{});

    // The scene form replaces the glyphs at once; the widget form on the next update.
    text.update(scene, node({10, 20, 300, 65}));
    text.set_text(scene, "ABC");
    EXPECT_EQ(instance_count(text), 3u);
    Widget& widget = text;
    // This form is given no scene to write to, so the count stays at 3 until update. That update
    // must lay out again for the new text alone, since the rectangle is the one it already had.
    widget.set_text("A");
    EXPECT_EQ(instance_count(text), 3u);
    text.update(scene, node({10, 20, 300, 65}));
    EXPECT_EQ(instance_count(text), 1u);
    EXPECT_EQ(text.text(), "A");
}

TEST_F(TextWidgetTest, ColoursPerStateWithTransitions) {
    TextWidget text(scene, "A", 20, 0, TextAlign::left(), time.clock());
    text.set_color(kNodePressed, {1, 0, 0, 1});
    text.set_color(kNodeIdle, {0, 0, 0, 1});  // fades from white
    EXPECT_TRUE(text.is_animating());
    time.advance(std::chrono::milliseconds(90));
    text.update(scene, node({0, 0, 100, 20}, kNodeHover));
    // A cubic ease-out halfway through 180 ms leaves (1 - 0.5)^3 = 0.125 of the white; another 90
    // ms ends the fade exactly on black. Hover has no colour of its own here, so it shows the idle
    // one.
    EXPECT_NEAR(uniforms(text).col.r, 0.125f, 1e-4);
    time.advance(std::chrono::milliseconds(90));
    text.update(scene, node({0, 0, 100, 20}, kNodeHover));
    EXPECT_EQ(uniforms(text).col, glm::vec4(0, 0, 0, 1));
    EXPECT_FALSE(text.is_animating());
    text.update(scene, node({0, 0, 100, 20}, kNodePressed));
    EXPECT_EQ(uniforms(text).col, glm::vec4(1, 0, 0, 1));
    // Below every entry's state: the first entry.
    text.update(scene, node({0, 0, 100, 20}, kNodeInert));
    EXPECT_EQ(uniforms(text).col, glm::vec4(0, 0, 0, 1));

    // The same colour again starts nothing.
    text.set_color(kNodeIdle, {0, 0, 0, 1});
    EXPECT_FALSE(text.is_animating());
    // Idle, which was there from the start in white, and pressed. Setting a state again changes
    // its entry and adds none.
    EXPECT_EQ(text.colors().size(), 2u);
}

TEST(TextBlockTest, MatchesTheCompiledShaders) {
    for (const auto* blob :
         {&embedded::base_shaders::text_vert, &embedded::base_shaders::text_frag}) {
        const auto read = korvel_test::uniform_blocks(blob->bytes());
        ASSERT_EQ(read.error, "");
        const korvel_test::SpirvBlock* object = nullptr;
        for (const auto& block : read.blocks) {
            // Keeps the earlier choice when the name differs, so the pointer stays null if the
            // shader has no such block.
            object = block.name == "ObjectUBO" ? &block : object;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->set, 1u);
        ASSERT_EQ(object->members.size(), 3u);
        EXPECT_EQ(object->members[1].name, "dim");
        // The block's first member is not part of TextUniforms and fills the 64 bytes before it,
        // so struct offsets are shifted by 64.
        EXPECT_EQ(object->members[1].offset, 64 + offsetof(TextUniforms, dim));
        EXPECT_EQ(object->members[2].name, "col");
        EXPECT_EQ(object->members[2].offset, 64 + offsetof(TextUniforms, col));
    }
}

}  // namespace
}  // namespace core::base
