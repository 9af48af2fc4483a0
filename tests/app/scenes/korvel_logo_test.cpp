/*
 * Builds the logo widget in a real scene and checks what ends up in its entities. build_logo adds
 * one entity per layer, taking the outlines from the font, and update_at then writes a transform,
 * visibility and shader block for each from the node's rectangle and the time since the widget was
 * created. The expected placements come from the same pure functions the logo motion tests check.
 */
#include "scenes/korvel_logo.h"

#include "base/font/font.h"
#include "base/ui_node.h"
#include "engine/camera_orthographic.h"
#include "engine/engine_settings.h"
#include "engine/scene.h"
#include "util/panic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace drelvane {
namespace {

using core::engine::Scene;
using namespace std::chrono_literals;

Scene empty_scene() {
    return Scene(
        1, core::engine::CameraOrthographic(0.0f, 0.0f, 1920.0f, 1080.0f, -1.0f, 1.0f, 0.0f, true));
}

core::base::SvgPathBlock block_of(const Scene& scene, std::uint64_t id) {
    core::base::SvgPathBlock block;
    const core::engine::Entity* e = scene.find_entity(id);
    EXPECT_EQ(e->uniforms.size(), sizeof block);
    // The entity keeps its uniforms as raw bytes, so they are copied into a block instead of being
    // read through a cast pointer.
    std::memcpy(&block, e->uniforms.data(), sizeof block);
    return block;
}

class KorvelLogoTest : public testing::Test {
  protected:
    void TearDown() override { core::engine::set_time_scale(1.0f); }
};

TEST_F(KorvelLogoTest, BuildsFifteenLayersInTableOrderFromTheSharedFont) {
    Scene scene = empty_scene();
    const LogoWidget widget = build_logo(scene);
    ASSERT_EQ(widget.glyphs.size(), kLogoLayers.size());
    EXPECT_EQ(widget.entity_id(), widget.glyphs.front().entity);
    for (std::size_t i = 0; i < kLogoLayers.size(); ++i) {
        SCOPED_TRACE(i);
        const LogoGlyph& g = widget.glyphs[i];
        EXPECT_EQ(g.kind, kLogoLayers[i].kind);
        if (i > 0) {
            // Identifiers must rise with the table, since the order of the layers decides which
            // one covers which.
            EXPECT_GT(g.entity, widget.glyphs[i - 1].entity);  // drawn in this order
        }
        const core::engine::Entity* e = scene.find_entity(g.entity);
        // This has to stop the test on null, because block_of dereferences the entity.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mesh, "engine_svg_path_mesh");
        EXPECT_EQ(e->pipeline, "engine_svg_path_pipeline");
        EXPECT_FALSE(e->casts_shadow);
        EXPECT_EQ(block_of(scene, g.entity), g.block);
        EXPECT_LT(g.bounds[0], g.bounds[2]);
        EXPECT_LT(g.bounds[1], g.bounds[3]);
    }
    const auto& pipeline = scene.pipelines.at("engine_svg_path_pipeline");
    EXPECT_TRUE(pipeline.alpha_blend);
    EXPECT_EQ(pipeline.cull_mode, VK_CULL_MODE_NONE);
    // With depth testing off, blending relies on draw order alone.
    EXPECT_FALSE(pipeline.depth_test || pipeline.depth_write);
}

TEST_F(KorvelLogoTest, AFontWithoutALogoGlyphStopsTheBuild) {
    Scene scene = empty_scene();
    const core::base::Font font;
    std::vector<LogoGlyph> glyphs;
    try {
        // A default font has no outlines, so the lookup panics before anything is appended and the
        // list stays empty.
        add_logo_glyph(font, "m", "p", glyphs, scene, 0xE010, 3);
        FAIL() << "no panic";
    } catch (const core::util::Panic& panic) {
        EXPECT_NE(std::string(panic.what()).find("korvel logo path exists"), std::string::npos);
    }
    EXPECT_TRUE(glyphs.empty());
}

TEST_F(KorvelLogoTest, UpdatePlacesEveryLayerAndTheBeatRunsWithMotionOff) {
    Scene scene = empty_scene();
    scene.viewport_rect = {0, 0, 1920, 1080};
    LogoWidget widget = build_logo(scene);
    core::base::UiNode node;
    node.layout_rect = node.visual_rect = {912, 470.67f, 96.000008f, 138.66667f};

    core::engine::set_time_scale(0.0f);  // neutral interaction: no swell
    // The beat runs on the time since creation, not on the time scale: 300 ms of a 2.4 s cycle is
    // 0.125, where group A is at half strength.
    widget.update_at(scene, node, widget.created + 300ms);
    for (const LogoGlyph& g : widget.glyphs) {
        const LogoGlyphPlacement want =
            place_logo_glyph(g, node.visual_rect, logo_beat(0.3), logo_swell(100, 100));
        const core::engine::Entity* e = scene.find_entity(g.entity);
        EXPECT_TRUE(e->visible);
        EXPECT_EQ(e->transform.translation, want.translation);
        EXPECT_EQ(e->transform.scale, want.scale);
        EXPECT_EQ(block_of(scene, g.entity), want.block);
    }
    // Group A's fill at φ = 0.125 and at φ = 0.625 of the beat.
    const LogoGlyph& fill_a = widget.glyphs[2];
    // A group A fill goes from 0.5 at rest to 1 at full beat, so half a beat gives 0.75.
    EXPECT_NEAR(block_of(scene, fill_a.entity).col.y, 0.75f, 1e-4f);
    widget.update_at(scene, node, widget.created + 1500ms);
    EXPECT_NEAR(block_of(scene, fill_a.entity).col.y, 0.5f, 1e-4f);
    // Layer 6 is a group B fill, half lit at 1500 ms: its green runs from 0.216 to 0.55, hence the
    // span of 0.334.
    EXPECT_NEAR(block_of(scene, widget.glyphs[6].entity).col.y, 0.216f + 0.5f * 0.334f, 1e-4f);

    // A node without area hides the layers.
    node.has_area = false;
    widget.update_at(scene, node, widget.created + 1600ms);
    EXPECT_FALSE(scene.find_entity(fill_a.entity)->visible);
}

}  // namespace
}  // namespace drelvane
