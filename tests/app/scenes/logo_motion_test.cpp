/*
 * Checks the logo's pure functions: the layer table, the beat, the swell, the colours and the
 * placement. A glyph starts as a padded outline with a fixed green block. Each frame the beat and
 * the swell give it a colour and a size, and place_logo_glyph combines them with the node's
 * rectangle. Times since release or unlock are in seconds, and 100 stands for long enough ago to
 * have no effect.
 */
#include "scenes/logo_motion.h"

#include <gtest/gtest.h>

#include <set>

namespace drelvane {
namespace {

TEST(LogoMotionTest, LayersAreGlowThenFillPerShapeInTableOrder) {
    ASSERT_EQ(kLogoLayers.front().code_point, 0xE001u);
    EXPECT_EQ(kLogoLayers.front().kind, 0);
    std::set<std::uint32_t> shapes;
    // Layer 0 stands alone, so the glow and fill pairs start at 1 and the last pair is 13 and 14.
    for (std::size_t i = 1; i < kLogoLayers.size(); i += 2) {
        SCOPED_TRACE(i);
        const LogoLayer glow = kLogoLayers[i];
        const LogoLayer fill = kLogoLayers[i + 1];
        EXPECT_EQ(glow.code_point, fill.code_point);
        // Fills are kinds 1 and 2, and their glows are 3 and 4.
        EXPECT_EQ(glow.kind, fill.kind + 2);
        // Group A is U+E013 to U+E016, group B U+E010 to U+E012.
        EXPECT_EQ(fill.kind, glow.code_point >= 0xE013 ? 2 : 1);
        shapes.insert(glow.code_point);
    }
    // Seven pairs yield seven different code points, so no shape appears twice.
    EXPECT_EQ(shapes,
              (std::set<std::uint32_t>{0xE010, 0xE011, 0xE012, 0xE013, 0xE014, 0xE015, 0xE016}));
    EXPECT_EQ(kLogoLayers[5].code_point, 0xE010u);
    EXPECT_EQ(kLogoLayers[13].code_point, 0xE012u);
}

TEST(LogoMotionTest, GlyphLayerIsGreenAndPaddedByKind) {
    // The path's 100 by 100 box scales to 1, which puts the outline between (0.2, 0.3) and (0.6,
    // 0.8) before padding. Glow layers get the wider padding, 0.07 against 0.03.
    const core::base::SvgPath path =
        core::base::SvgPath::parse("I57360 W100 H100 M20 30 L60 30 L60 80 Z");
    struct Case {
        LogoKind kind;
        float glow;
        float padding;
    };
    for (const Case c : {Case{0, 0, 0.03f}, Case{1, 0, 0.03f}, Case{2, 0, 0.03f}, Case{3, 1, 0.07f},
                         Case{4, 1, 0.07f}}) {
        SCOPED_TRACE(int(c.kind));
        const LogoGlyph g = logo_glyph(path, c.kind);
        EXPECT_EQ(g.kind, c.kind);
        EXPECT_EQ(g.block.col, glm::vec4(0, 1, 0, 1));
        EXPECT_EQ(g.block.config, glm::vec4(1, c.glow, 0, 0));
        EXPECT_EQ(g.block.svgf, path.block.svgf);
        EXPECT_EQ(g.block.svgd, path.block.svgd);
        EXPECT_NEAR(g.bounds[0], 0.2f - c.padding, 1e-6f);
        EXPECT_NEAR(g.bounds[1], 0.3f - c.padding, 1e-6f);
        EXPECT_NEAR(g.bounds[2], 0.6f + c.padding, 1e-6f);
        EXPECT_NEAR(g.bounds[3], 0.8f + c.padding, 1e-6f);
    }
}

TEST(LogoMotionTest, GroupsTakeTurnsOnTheBeat) {
    struct Case {
        double seconds;
        float a;
        float b;
    };
    // Each group has half of the 2.4 s cycle and is dark in the other half: A peaks at a quarter,
    // B at three quarters. The last row checks that the cycle repeats, as 0.3 s past 100 full
    // cycles is again 0.125.
    const Case cases[] = {
        {0.0, 0, 0},       {0.125 * 2.4, 0.5f, 0}, {0.25 * 2.4, 1, 0}, {0.375 * 2.4, 0.5f, 0},
        {0.5 * 2.4, 0, 0}, {0.625 * 2.4, 0, 0.5f}, {0.75 * 2.4, 0, 1}, {100 * 2.4 + 0.3, 0.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const LogoBeat beat = logo_beat(c.seconds);
        EXPECT_NEAR(beat.a, c.a, 1e-4f);
        EXPECT_NEAR(beat.b, c.b, 1e-4f);
    }
}

TEST(LogoMotionTest, SwellAndColoursAfterUnlockReleaseAndAtRest) {
    struct Case {
        float since_release;
        float unlock_age;
        float scale;
        float glow;
    };
    // The two effects add up in the scale, 0.22 for the unlock and 0.1 for the release, but the
    // glow stops at 1.
    const Case cases[] = {
        {100, 0, 1.22f, 1},  // right after an unlock
        {0, 0, 1.32f, 1},    // and released at the same moment
        {0, 100, 1.1f, 1},   // the release flash alone
        {100, 100, 1, 0},    // at rest, and with motion off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.since_release << " " << c.unlock_age);
        const LogoSwell s = logo_swell(c.since_release, c.unlock_age);
        EXPECT_NEAR(s.scale, c.scale, 1e-5f);
        EXPECT_NEAR(s.glow, c.glow, 1e-5f);
    }

    struct Colour {
        LogoKind kind;
        LogoBeat beat;
        float glow;
        glm::vec4 expected;
    };
    // Fills change their green and stay opaque, while glow layers keep full green and change their
    // alpha. Kinds 1 and 3 follow beat b, kind 2 follows beat a. The beat alone takes kind 1 only
    // to 0.55; the glow takes it to 1.
    const Colour colours[] = {
        {0, {0, 0}, 1, {0, 0.045f, 0, 1}}, {1, {0, 0}, 1, {0, 1, 0, 1}},
        {2, {0, 0}, 1, {0, 1, 0, 1}},      {3, {0, 0}, 1, {0, 1, 0, 0.85f}},
        {4, {1, 0}, 1, {0, 1, 0, 1}},      {0, {0, 0}, 0, {0, 0.013f, 0, 1}},
        {1, {0, 0}, 0, {0, 0.216f, 0, 1}}, {2, {0, 0}, 0, {0, 0.5f, 0, 1}},
        {3, {0, 0}, 0, {0, 1, 0, 0}},      {4, {0, 0}, 0, {0, 1, 0, 0}},
        {1, {0, 1}, 0, {0, 0.55f, 0, 1}},  {2, {1, 0}, 0, {0, 1, 0, 1}},
        {3, {0, 1}, 0, {0, 1, 0, 0.5f}},   {0, {1, 1}, 0, {0, 0.045f, 0, 1}},
    };
    for (const Colour& c : colours) {
        SCOPED_TRACE(testing::Message()
                     << int(c.kind) << " " << c.beat.a << " " << c.beat.b << " " << c.glow);
        const glm::vec4 got = logo_colour(c.kind, c.beat, c.glow);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(got[i], c.expected[i], 1e-5f);
        }
    }
}

TEST(LogoMotionTest, PlacementGrowsAboutTheNodeCentre) {
    LogoGlyph glyph;
    glyph.kind = 2;
    glyph.block.config = {1, 0, 0, 0};
    glyph.block.svgd[0] = 0.25f;
    glyph.bounds = {0.1f, 0.2f, 0.6f, 0.9f};
    const core::base::Rect rect{100, 200, 96, 140};

    const LogoGlyphPlacement rest = place_logo_glyph(glyph, rect, {}, logo_swell(100, 100));
    EXPECT_EQ(rest.block.dim, glm::vec4(0.1f, 0.2f, 96, 140));
    // The last two lanes receive the width and height of the bounds, 0.6 - 0.1 and 0.9 - 0.2.
    EXPECT_EQ(rest.block.config, glm::vec4(1, 0, 0.5f, 0.7f));
    EXPECT_EQ(rest.block.col, glm::vec4(0, 0.5f, 0, 1));
    EXPECT_EQ(rest.block.svgd, glyph.block.svgd);
    EXPECT_NEAR(rest.translation.x, 100 + 9.6f, 1e-4f);
    EXPECT_NEAR(rest.translation.y, 200 + 28.0f, 1e-4f);
    // The quad covers only the glyph's bounds, not the whole logo: 0.5 * 96 wide and 0.7 * 140
    // high.
    EXPECT_NEAR(rest.scale.x, 48, 1e-4f);
    EXPECT_NEAR(rest.scale.y, 98, 1e-4f);

    const LogoGlyphPlacement swollen = place_logo_glyph(glyph, rect, {}, logo_swell(100, 0));
    EXPECT_NEAR(swollen.block.dim.z, 96 * 1.22f, 1e-3f);
    EXPECT_NEAR(swollen.scale.x, 48 * 1.22f, 1e-3f);
    // The logo box's centre stays put.
    const float box_x = swollen.translation.x - 0.1f * swollen.block.dim.z;
    // The box grows from 96 to 117.12 wide, so its left edge must move out by half the difference
    // for the centre to stay at 100 + 48.
    EXPECT_NEAR(box_x + swollen.block.dim.z / 2, 148, 1e-3f);
    EXPECT_NEAR(swollen.block.col.y, 1.0f, 1e-6f);

    // A node without width still places the layer, one pixel wide.
    const LogoGlyphPlacement thin =
        place_logo_glyph(glyph, {100, 200, 0, 140}, {}, logo_swell(100, 100));
    EXPECT_EQ(thin.block.dim.z, 1.0f);
    // Half of a one-pixel box would be 0.5, so the quad has a minimum of one pixel of its own. The
    // box is centred on x = 100, which puts its left edge at 99.5.
    EXPECT_EQ(thin.scale.x, 1.0f);
    EXPECT_NEAR(thin.translation.x, 99.5f + 0.1f, 1e-4f);
}

}  // namespace
}  // namespace drelvane
