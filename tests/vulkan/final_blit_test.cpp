/*
 * Exercises the two steps that decide which part of a rendered image is copied to which part of a
 * swapchain image. final_blit_rects turns float sizes, insets and a surface transform into integer
 * corner rectangles, and clamp_final_blit cuts those to the image extents or returns no value when
 * a region is left empty. Both are tested through their arguments and results alone, without a
 * Vulkan device.
 */
#include <gtest/gtest.h>

#include "vulkan/final_blit.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace core::vulkan {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct BlitCase {
    const char* name;
    VkSurfaceTransformFlagBitsKHR transform;
    FinalBlit expected;
};

// Render 800 x 600 into a 1000 x 700 viewport with insets l 1, t 2, r 3, b 4.
TEST(FinalBlit, RectanglesPerPreTransform) {
    // Quarter turns swap the source to 600 x 800 and move the insets round: for rotate 90 the
    // destination starts at (b, l) = (4, 1) and ends at (700 - t, 1000 - r) = (698, 997). An
    // unsupported transform gives all zeroes, which the clamp later drops.
    const BlitCase cases[] = {
        {"identity", VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR, {{0, 0, 800, 600}, {1, 2, 997, 696}}},
        {"rotate 90", VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR, {{0, 0, 600, 800}, {4, 1, 698, 997}}},
        {"rotate 180",
         VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR,
         {{0, 0, 800, 600}, {3, 4, 999, 698}}},
        {"rotate 270",
         VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR,
         {{0, 0, 600, 800}, {2, 3, 696, 999}}},
        {"mirror", VK_SURFACE_TRANSFORM_HORIZONTAL_MIRROR_BIT_KHR, {}},
    };
    for (const BlitCase& c : cases) {
        EXPECT_EQ(final_blit_rects(c.transform, 800, 600, 1000, 700, {1, 2, 3, 4}), c.expected)
            << c.name;
    }
}

TEST(FinalBlit, CoordinatesTruncateAndSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 1e30f;
    // The left inset 0.9 is cut to 0, the top inset -1e30 stops at kMin, and a NaN height becomes
    // 0.
    const FinalBlit blit = final_blit_rects(VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR, 799.9f, nan,
                                            huge, 700.5f, {0.9f, -huge, huge, nan});
    EXPECT_EQ(blit.source, (BlitRect{0, 0, 799, 0}));
    // vw - r = 0 (huge - huge), vh - b = NaN.
    EXPECT_EQ(blit.destination, (BlitRect{0, kMin, 0, 0}));

    const FinalBlit big =
        final_blit_rects(VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR, huge, huge, huge, 100, {});
    EXPECT_EQ(big.source, (BlitRect{0, 0, kMax, kMax}));
    EXPECT_EQ(big.destination, (BlitRect{0, 0, kMax, 100}));
}

TEST(FinalBlit, ClampedToBothImages) {
    // A render size larger than the colour target (changed without a rebuild) and a viewport
    // larger than the swapchain image are cut to the images.
    const FinalBlit wide{{0, 0, 1000, 900}, {-5, 10, 2000, 480}};
    const std::optional<FinalBlit> cut = clamp_final_blit(wide, {800, 600}, {640, 480});
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->source, (BlitRect{0, 0, 800, 600}));
    EXPECT_EQ(cut->destination, (BlitRect{0, 10, 640, 480}));

    const FinalBlit inside{{0, 0, 320, 240}, {0, 0, 640, 480}};
    EXPECT_EQ(clamp_final_blit(inside, {320, 240}, {640, 480}), inside);
}

TEST(FinalBlit, EmptyOrInvertedRegionsAreSkipped) {
    // Regions outside the image collapse when cut: x from kMin to -1 becomes 0 to 0, and y from
    // 480 to kMax becomes 480 to 480.
    const struct {
        const char* name;
        FinalBlit blit;
    } cases[] = {
        {"unknown transform", {}},
        {"zero render width", {{0, 0, 0, 600}, {0, 0, 640, 480}}},
        {"insets wider than the viewport", {{0, 0, 800, 600}, {400, 0, 300, 480}}},
        {"destination left of the image", {{0, 0, 800, 600}, {kMin, 0, -1, 480}}},
        {"destination below the image", {{0, 0, 800, 600}, {0, 480, 640, kMax}}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(clamp_final_blit(c.blit, {800, 600}, {640, 480}).has_value()) << c.name;
    }
}

}  // namespace
}  // namespace core::vulkan
