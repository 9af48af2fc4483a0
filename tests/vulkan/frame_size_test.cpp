/*
 * Checks the test that decides whether a viewport still matches the swapchain extent, using a
 * table of extents, transforms and float viewports. The viewport's width and height are turned
 * into whole numbers, swapped for quarter turns and compared for equality, so a viewport that is
 * merely smaller does not fit.
 */
#include <gtest/gtest.h>

#include "vulkan/frame_size.h"

#include <limits>

namespace core::vulkan {
namespace {

TEST(FrameSize, ViewportAgainstSwapchainExtent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With rotate 90 or 270, 1920 x 1080 is compared as 1080 x 1920 and matches the portrait
    // extent; rotate 180 keeps the axes and does not. The conversion cuts fractions off instead of
    // rounding, takes NaN and negative sizes as 0, and limits 1e20 to 4294967295, the largest
    // 32-bit value.
    const struct {
        const char* name;
        VkExtent2D extent;
        VkSurfaceTransformFlagBitsKHR transform;
        ViewRect viewport;
        bool fits;
    } cases[] = {
        {"portrait extent, rotate 90",
         {1080, 1920},
         VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR,
         {0, 0, 1920, 1080},
         true},
        {"portrait extent, rotate 270",
         {1080, 1920},
         VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR,
         {0, 0, 1920, 1080},
         true},
        {"portrait extent, identity",
         {1080, 1920},
         VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
         {0, 0, 1920, 1080},
         false},
        {"portrait extent, rotate 180",
         {1080, 1920},
         VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR,
         {0, 0, 1920, 1080},
         false},
        {"landscape, identity",
         {1920, 1080},
         VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
         {0, 0, 1920, 1080},
         true},
        {"1919.9 truncates to 1919",
         {1919, 1080},
         VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
         {0, 0, 1919.9f, 1080},
         true},
        {"1919.9 is not 1920",
         {1920, 1080},
         VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
         {0, 0, 1919.9f, 1080},
         false},
        {"the position is not read",
         {640, 480},
         VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
         {100, 50, 640, 480},
         true},
        {"NaN and negative are 0",
         {0, 0},
         VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
         {0, 0, nan, -3},
         true},
        {"huge saturates",
         {4294967295u, 1},
         VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
         {0, 0, 1e20f, 1},
         true},
    };
    // The case name is added to a failure, since the line number is the same for the whole table.
    for (const auto& c : cases) {
        EXPECT_EQ(viewport_fits_swapchain(c.extent, c.transform, c.viewport), c.fits) << c.name;
    }
}

}  // namespace
}  // namespace core::vulkan
