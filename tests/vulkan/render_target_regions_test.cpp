/*
 * Tests the geometry that copies offscreen targets into a frame. A target's rectangle is clipped,
 * the excluded rectangles are cut out of it, and the remaining pieces are mapped to pixel bounds
 * in both the target and the frame. Rectangles are x, y, width and height, while pixel bounds are
 * left, top, right and bottom. Pieces thinner than a pixel, and pieces that would leave the target
 * or the frame, are dropped. Target sizes and the choice of which targets to retire are covered as
 * well.
 */
#include "vulkan/render_target_regions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using core::vulkan::PixelBounds;
using core::vulkan::RegionMapping;
using core::vulkan::RenderTargetSpec;
using core::vulkan::TargetPixelSize;
using core::vulkan::TargetRect;
using core::vulkan::TargetRegion;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(RenderTargetRegionsTest, PixelSize) {
    struct Case {
        TargetRect rect;
        float scale;
        TargetPixelSize expected;
    };
    // A side is divided by the scale, rounded and held within 1 to 4096: 300.5 / 2 = 150.25 gives
    // 150, and 8193 / 2 = 4096.5 is capped at 4096. A scale that is not finite counts as 1. A NaN
    // or negative side gives 1, and an infinite one gives 4096.
    const std::vector<Case> cases = {
        {{0, 0, 300.5f, 200}, 0.5f, {301, 200}},  // below 1 counts as 1; halves round up
        {{0, 0, 300.5f, 200}, 2.0f, {150, 100}},  {{0, 0, 300, 200}, kNaN, {300, 200}},
        {{0, 0, 300, 200}, kInf, {300, 200}},     {{0, 0, 10000, 4096}, 1.0f, {4096, 4096}},
        {{0, 0, 8192, 8193}, 2.0f, {4096, 4096}}, {{0, 0, 0, 0.4f}, 1.0f, {1, 1}},
        {{0, 0, -50, kNaN}, 1.0f, {1, 1}},        {{0, 0, kInf, 3e9f}, 1.0f, {4096, 4096}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::vulkan::target_pixel_size(c.rect, c.scale), c.expected)
            << c.rect[2] << " x " << c.rect[3] << " at " << c.scale;
    }
}

TEST(RenderTargetRegionsTest, OverlapNeedsOnePixelBothWays) {
    struct Case {
        TargetRect rect;
        TargetRect clip;
        bool overlaps;
    };
    // An overlap of exactly one pixel counts, as with a clip starting at 99 against an edge at
    // 100. NaN is not treated alike on both sides: in the rect it yields to the clip's edges, in
    // the clip it makes the answer false.
    const std::vector<Case> cases = {
        {{0, 0, 100, 100}, {0, 0, 100, 100}, true},
        {{0, 0, 100, 100}, {99.5f, 0, 100, 100}, false},  // 0.5 in x
        {{0, 0, 100, 100}, {99, 0, 100, 100}, true},
        {{0, 0, 100, 100}, {0, 99.5f, 100, 100}, false},
        {{0, 0, 100, 100}, {200, 200, 10, 10}, false},
        {{0, 0, 100, 100}, {0, 0, 0, 0}, false},      // an empty clip shows nothing
        {{kNaN, 0, 100, 100}, {0, 0, 50, 50}, true},  // edges fall back to the clip's
        {{0, 0, 100, 100}, {kNaN, 0, 50, 50}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::vulkan::overlaps_clip(c.rect, c.clip), c.overlaps)
            << c.clip[0] << "," << c.clip[1];
    }
}

TEST(RenderTargetRegionsTest, SubtractRect) {
    const TargetRect a{0, 0, 100, 100};
    struct Case {
        TargetRect b;
        std::vector<TargetRect> expected;
    };
    // The pieces above and below keep the full width, and those at the sides only the height of
    // the overlap, so no two pieces share a pixel. In the first case they cover 2 * 2500 + 2 *
    // 1250 = 7500, which is 10000 less the 2500 cut out.
    const std::vector<Case> cases = {
        // above, below, left, right of the middle
        {{25, 25, 50, 50}, {{0, 0, 100, 25}, {0, 75, 100, 25}, {0, 25, 25, 50}, {75, 25, 25, 50}}},
        {{-10, -10, 120, 50}, {{0, 40, 100, 60}}},  // over the top edge
        {{50, 0, 100, 100}, {{0, 0, 50, 100}}},     // the right half
        {{0, 0, 100, 100}, {}},                     // all of it
        {{0, 0, 99.5f, 100}, {}},                   // the half-pixel rest is no piece
        {{200, 200, 10, 10}, {a}},                  // apart
        {{99.5f, 0, 50, 100}, {a}},                 // overlapping by half a pixel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::vulkan::subtract_rect(a, c.b), c.expected) << c.b[0] << "," << c.b[1];
    }
}

// A 200 x 100 rect at (100, 50) with a 100 x 50 target, in a frame rendered at half size
// with insets of 10 left and 20 top.
RegionMapping half_size_mapping() {
    RegionMapping m;
    m.rect = {100, 50, 200, 100};
    m.target_width = 100;
    m.target_height = 50;
    m.left = 10;
    m.top = 20;
    m.scale_x = 0.5f;
    m.scale_y = 0.5f;
    m.frame_width = 400;
    m.frame_height = 300;
    return m;
}

TEST(RenderTargetRegionsTest, PixelBoundsMapIntoTargetAndFrame) {
    const RegionMapping m = half_size_mapping();
    // The inset is taken off before scaling: left is (100 - 10) * 0.5 = 45 and right is (300 - 10)
    // * 0.5 = 145. The source is measured from the rect's own corner, so it starts at 0.
    EXPECT_EQ(core::vulkan::rect_to_pixel_bounds(m.rect, m),
              (TargetRegion{PixelBounds{0, 0, 100, 50}, PixelBounds{45, 15, 145, 65}}));
    // The right quarter: source x from 75, destination from (250 - 10) / 2.
    EXPECT_EQ(core::vulkan::rect_to_pixel_bounds({250, 50, 50, 100}, m),
              (TargetRegion{PixelBounds{75, 0, 100, 50}, PixelBounds{120, 15, 145, 65}}));

    struct Case {
        TargetRect piece;
        const char* why;
    };
    // A piece outside the bounds is refused as a whole, not trimmed. The second one would end at
    // source x (350 - 100) / 2 = 125 in a target 100 wide. The half-pixel one runs from 0 to 0.25
    // in the source, which rounds to nothing.
    const std::vector<Case> refused = {
        {{0, 50, 200, 100}, "starts left of the rect, outside the target"},
        {{250, 50, 100, 100}, "ends right of the target"},
        {{100, 0, 200, 100}, "above the target"},
        {{100, 50, 200, 1000}, "below the frame"},
        {{100, 50, 0.5f, 100}, "empty once rounded"},
        {{kNaN, 50, 200, 100}, "not a number"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(core::vulkan::rect_to_pixel_bounds(c.piece, m).has_value()) << c.why;
    }

    // The destination ends at 145 and right edges are exclusive, so a frame 145 wide just holds it
    // and one of 144 does not.
    RegionMapping small_frame = m;
    small_frame.frame_width = 144;
    EXPECT_FALSE(core::vulkan::rect_to_pixel_bounds(m.rect, small_frame).has_value());
    small_frame.frame_width = 145;  // the end may touch the edge
    EXPECT_TRUE(core::vulkan::rect_to_pixel_bounds(m.rect, small_frame).has_value());
}

// Insets and scale keep their defaults, so frame pixels equal the rect's coordinates and source
// pixels are those less the rect's corner. The casts cut off fractions: a width of 0.5 gives a
// target width of 0.
RegionMapping identity_mapping(const RenderTargetSpec& spec) {
    RegionMapping m;
    m.rect = spec.rect;
    m.target_width = static_cast<std::uint32_t>(spec.rect[2]);
    m.target_height = static_cast<std::uint32_t>(spec.rect[3]);
    m.frame_width = 640;
    m.frame_height = 480;
    return m;
}

TEST(RenderTargetRegionsTest, VisibleRegionsClipAndCutOutExclusions) {
    RenderTargetSpec spec;
    spec.rect = {100, 100, 200, 200};
    spec.clip = {0, 150, 640, 480};  // the top 50 rows are clipped

    // The rect spans y 100 to 300 and the clip starts at 150, so the source begins at row 50 and
    // the destination at row 150.
    const auto clipped = core::vulkan::visible_target_regions(spec, identity_mapping(spec));
    ASSERT_EQ(clipped.size(), 1u);
    EXPECT_EQ(clipped[0].source, (PixelBounds{0, 50, 200, 200}));
    EXPECT_EQ(clipped[0].destination, (PixelBounds{100, 150, 300, 300}));

    // One exclusion in the middle of the shown part: four copies around it. The second one
    // is too thin to count.
    spec.exclusions[0] = {150, 200, 100, 50};
    spec.exclusions[1] = {0, 0, 640, 0.5f};
    const auto cut = core::vulkan::visible_target_regions(spec, identity_mapping(spec));
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut[0].destination, (PixelBounds{100, 150, 300, 200}));  // above
    EXPECT_EQ(cut[1].destination, (PixelBounds{100, 250, 300, 300}));  // below
    EXPECT_EQ(cut[2].destination, (PixelBounds{100, 200, 150, 250}));  // left
    EXPECT_EQ(cut[3].destination, (PixelBounds{250, 200, 300, 250}));  // right
    // The source follows from the destination less the rect's corner at (100, 100): 250 - 100 =
    // 150 and 200 - 100 = 100.
    EXPECT_EQ(cut[3].source, (PixelBounds{150, 100, 200, 150}));

    // A second exclusion cuts the pieces the first left: the strip above goes, the sides
    // lose their top rows.
    spec.exclusions[1] = {0, 150, 640, 60};
    // The second exclusion covers y 150 to 210. It swallows the strip from 150 to 200, moves the
    // top of both side pieces from 200 to 210 and misses the strip that starts at 250. The
    // remaining pieces keep their order.
    const auto twice = core::vulkan::visible_target_regions(spec, identity_mapping(spec));
    std::vector<PixelBounds> destinations;
    for (const TargetRegion& region : twice) {
        destinations.push_back(region.destination);
    }
    EXPECT_EQ(destinations, (std::vector<PixelBounds>{
                                {100, 250, 300, 300}, {100, 210, 150, 250}, {250, 210, 300, 250}}));
}

TEST(RenderTargetRegionsTest, NothingVisible) {
    struct Case {
        TargetRect rect;
        TargetRect clip;
        const char* why;
    };
    // In the second case the clip starts at 300, just where the rect ends, so they touch without
    // overlapping. In the last one the clip reaches to 2000 and lets the rect through, but the
    // frame is only 640 wide and the mapping refuses it.
    const std::vector<Case> cases = {
        {{100, 100, 0.5f, 200}, {0, 0, 640, 480}, "rect narrower than a pixel"},
        {{100, 100, 200, 200}, {300, 0, 640, 480}, "clip beside the rect"},
        {{100, 100, 200, 200}, {0, 0, 0, 0}, "empty clip"},
        {{1000, 100, 200, 200}, {0, 0, 2000, 480}, "beyond the frame"},
    };
    for (const Case& c : cases) {
        RenderTargetSpec spec;
        spec.rect = c.rect;
        spec.clip = c.clip;
        EXPECT_TRUE(core::vulkan::visible_target_regions(spec, identity_mapping(spec)).empty())
            << c.why;
    }
}

TEST(RenderTargetRegionsTest, TargetsRetireWhenUnwantedOrResized) {
    RenderTargetSpec a;
    a.id = 4;
    a.rect = {0, 0, 100, 50};
    RenderTargetSpec b;
    b.id = 5;
    b.rect = {0, 0, 64, 64};
    b.scale = 2.0f;
    // The sizes are keyed by id and already include the scale, so 64 at scale 2 becomes 32.
    const auto desired = core::vulkan::desired_target_sizes({a, b});
    EXPECT_EQ(desired.size(), 2u);
    EXPECT_EQ(desired.at(5), (TargetPixelSize{32, 32}));

    // A target stays only if its id is wanted at exactly its present size. One row more is enough
    // to retire it, and so is an id missing from the map, here 6, whatever its size.
    EXPECT_FALSE(core::vulkan::target_needs_retire(4, {100, 50}, desired));
    EXPECT_TRUE(core::vulkan::target_needs_retire(4, {100, 51}, desired));
    EXPECT_TRUE(core::vulkan::target_needs_retire(6, {100, 50}, desired));
}

}  // namespace
