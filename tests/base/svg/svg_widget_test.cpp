/*
 * Checks path widgets on the CPU, from the pulse curves through the colour of each kind to the
 * uniform bytes and transform that reach the scene. Constructing a widget registers its entity
 * and, under shared names, the mesh and pipeline. An update then combines the node's rectangle,
 * the path's padded bounds and the clock's time into what is written for drawing. The fixture's
 * manual clock moves only when a test advances it, which makes the colours exact.
 */
#include "base/svg/svg_widget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "base/font/shared_font.h"
#include "engine/camera_orthographic.h"
#include "engine/scene.h"
#include "support/manual_ui_clock.h"

namespace core::base {
namespace {

const SvgPath& disc() {
    return shared_font()->glyphs.at(0xE001);
}

TEST(SvgPulsesTest, TwoHumpsHalfAPeriodApart) {
    struct Case {
        float t;
        float a;
        float b;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{0.3f, 0.5f, 0}, Case{0.6f, 1, 0}, Case{0.9f, 0.5f, 0},
                          Case{1.2f, 0, 0}, Case{1.5f, 0, 0.5f}, Case{1.8f, 0, 1}, Case{3.0f, 1, 0},
                          Case{4.2f, 0, 1}}) {
        SCOPED_TRACE(c.t);
        const SvgPulses p = svg_pulses(c.t);
        EXPECT_NEAR(p.a, c.a, 1e-4);
        EXPECT_NEAR(p.b, c.b, 1e-4);
    }
}

TEST(SvgWidgetTest, KindColours) {
    struct Case {
        SvgKind kind;
        float t;
        Rgba color;
    };
    // Pulse and Glow follow the first hump, the Late kinds the second. Pulsing kinds keep alpha at
    // 1 and change green, while glowing kinds keep full green and change alpha. Dim has the same
    // colour at both peaks.
    const std::vector<Case> cases = {
        {SvgKind::Dim, 0.6f, {0, 0.013f + 0.016f, 0, 1}},
        {SvgKind::Dim, 1.8f, {0, 0.013f + 0.016f, 0, 1}},
        {SvgKind::PulseLate, 0.6f, {0, 0.216f, 0, 1}},
        {SvgKind::PulseLate, 1.8f, {0, 0.55f, 0, 1}},
        {SvgKind::Pulse, 0.0f, {0, 0.5f, 0, 1}},
        {SvgKind::Pulse, 0.6f, {0, 1.0f, 0, 1}},
        {SvgKind::GlowLate, 1.8f, {0, 1, 0, 0.5f}},
        {SvgKind::Glow, 0.6f, {0, 1, 0, 0.5f}},
        {SvgKind::Glow, 1.8f, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.kind) << " at " << c.t);
        const Rgba got = SvgWidget::color_at(c.kind, c.t);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(got[i], c.color[i], 1e-5) << i;
        }
    }
}

class SvgWidgetSceneTest : public ::testing::Test {
  protected:
    // Reads the block back from the entity's uniforms, so tests see what the scene holds and not
    // the widget's own copy. The size check does not stop the test, hence the bounded copy.
    SvgPathBlock written(const SvgWidget& widget) {
        SvgPathBlock block;
        const auto& bytes = scene.find_entity(widget.entity_id())->uniforms;
        EXPECT_EQ(bytes.size(), sizeof(block));
        std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof(block)));
        return block;
    }

    engine::Scene scene{1, engine::CameraOrthographic(0, 0, 100, 100, -1, 1, 0, true)};
    korvel_test::ManualUiClock time;
};

TEST_F(SvgWidgetSceneTest, BuildsItsEntityOnceAMeshAndPipelineArePresent) {
    SvgWidget first(scene, disc(), SvgKind::Pulse);
    SvgWidget second(scene, disc(), SvgKind::Glow);
    EXPECT_EQ(scene.meshes.count(kSvgPathMeshName), 1u);
    const auto& desc = scene.pipelines.at(kSvgPathPipelineName);
    EXPECT_EQ(desc.cull_mode, VkCullModeFlags{VK_CULL_MODE_NONE});
    EXPECT_TRUE(desc.alpha_blend);
    EXPECT_FALSE(desc.depth_test || desc.depth_write);
    EXPECT_NE(first.entity_id(), second.entity_id());
    EXPECT_FALSE(scene.find_entity(first.entity_id())->casts_shadow);
    EXPECT_FALSE(scene.find_entity(first.entity_id())->receives_shadow);

    // The second component tells a glow from a pulse. The last two stay zero until an update fills
    // in the extent of the bounds.
    EXPECT_EQ(first.block().config, glm::vec4(1, 0, 0, 0));
    EXPECT_EQ(second.block().config, glm::vec4(1, 1, 0, 0));
    EXPECT_EQ(first.block().col, glm::vec4(0, 1, 0, 1));
    EXPECT_EQ(first.block().svgf, disc().block.svgf);
    // The disc's bounds padded by the kind's margin, clamped to the box.
    EXPECT_NEAR(first.bounds()[1], 10.0f / 65 - 0.03f, 1e-5);
    // The disc's ink starts at x = 0, so padding alone would give -0.03.
    EXPECT_EQ(first.bounds()[0], 0.0f);
    EXPECT_NEAR(second.bounds()[3], 55.0f / 65 + 0.07f, 1e-5);
    EXPECT_TRUE(second.is_animating());
    EXPECT_FALSE(SvgWidget(scene, disc(), SvgKind::Dim).is_animating());
    EXPECT_FALSE(second.is_interactive());

    // An empty path covers the whole box.
    EXPECT_EQ(SvgWidget(scene, SvgPath::parse("I1 W45 H65"), SvgKind::Pulse).bounds(),
              (std::array<float, 4>{0, 0, 1, 1}));
}

TEST_F(SvgWidgetSceneTest, UpdateStretchesThePaddedBoundsOverTheNode) {
    SvgWidget widget(scene, disc(), SvgKind::Glow, time.clock());
    UiNode node;
    node.visual_rect = {10, 20, 0.5f, 80};
    time.advance(std::chrono::milliseconds(600));
    widget.update(scene, node);
    const SvgPathBlock block = written(widget);
    const auto& b = widget.bounds();
    // The first two values are the lower corner of the padded bounds and the last two the drawn
    // size in pixels. With the extent in config, they relate a position in the node to one in the
    // path's box.
    EXPECT_EQ(block.dim, glm::vec4(b[0], b[1], 1, 80));  // at least a pixel wide
    EXPECT_EQ(block.config, glm::vec4(1, 1, b[2] - b[0], b[3] - b[1]));
    EXPECT_NEAR(block.col.a, 0.5f, 1e-5);
    EXPECT_EQ(block.svgd, disc().block.svgd);
    // The transform uses the same widened size as the block; the two must agree.
    const auto& t = scene.find_entity(widget.entity_id())->transform;
    EXPECT_EQ(t.translation, glm::vec3(10, 20, 0));
    EXPECT_EQ(t.scale, glm::vec3(1, 80, 1));

    // The pulse moves on by itself: the next update writes another colour.
    time.advance(std::chrono::milliseconds(600));
    // The node is unchanged. At 1.2 s the first hump has ended, so alpha falls from 0.5 to 0.
    widget.update(scene, node);
    EXPECT_NEAR(written(widget).col.a, 0.0f, 1e-5);
}

}  // namespace
}  // namespace core::base
