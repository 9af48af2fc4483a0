/*
 * Checks the choices that shape a swapchain (format, present mode, image count, composite alpha
 * and extent) and the order of framebuffer attachments. The functions take plain capability
 * values, lists and handles, so no device is needed. An empty format list or a minimum extent
 * above the maximum gives an error with a message, while other awkward input falls back or is
 * clamped.
 */
#include <gtest/gtest.h>

#include "vulkan/framebuffer.h"
#include "vulkan/swapchain.h"

#include <limits>
#include <vector>

namespace core::vulkan {
namespace {

VkSurfaceCapabilitiesKHR caps_with(uint32_t min_count, uint32_t max_count, VkExtent2D min_extent,
                                   VkExtent2D max_extent) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageCount = min_count;
    caps.maxImageCount = max_count;
    caps.minImageExtent = min_extent;
    caps.maxImageExtent = max_extent;
    return caps;
}

TEST(SwapchainChoice, SurfaceFormatPrefersSrgbElseFirst) {
    const std::vector<VkSurfaceFormatKHR> both = {
        {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
        {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    EXPECT_EQ(choose_surface_format(both)->format, VK_FORMAT_B8G8R8A8_SRGB);

    const std::vector<VkSurfaceFormatKHR> only_rgba = {
        {VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    EXPECT_EQ(choose_surface_format(only_rgba)->format, VK_FORMAT_R8G8B8A8_UNORM);

    // The sRGB format in another colour space does not count.
    const std::vector<VkSurfaceFormatKHR> other_space = {
        {VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
        {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT}};
    EXPECT_EQ(choose_surface_format(other_space)->format, VK_FORMAT_R8G8B8A8_UNORM);

    const auto none = choose_surface_format({});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(), "The surface lists no formats");
}

TEST(SwapchainChoice, PresentModePreferenceAndForcedFifo) {
    using Modes = std::vector<VkPresentModeKHR>;
    // Immediate wins over mailbox, and mailbox over FIFO, although FIFO is listed first. The
    // forced case can rely on FIFO because Vulkan requires surfaces to support it.
    const Modes fifo_mailbox = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
    const Modes all = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                       VK_PRESENT_MODE_IMMEDIATE_KHR};
    const Modes fifo = {VK_PRESENT_MODE_FIFO_KHR};
    EXPECT_EQ(choose_present_mode(fifo_mailbox, false), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(choose_present_mode(all, false), VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(choose_present_mode(fifo, false), VK_PRESENT_MODE_FIFO_KHR);
    for (const Modes& modes : {fifo_mailbox, all, fifo}) {
        EXPECT_EQ(choose_present_mode(modes, true), VK_PRESENT_MODE_FIFO_KHR);
    }
}

TEST(SwapchainChoice, ImageCount) {
    // The count is one above the minimum, capped by the maximum, where 0 means no limit: 2 + 1 =
    // 3, then 3 + 1 cut back to 3, then 1 + 1 = 2.
    EXPECT_EQ(choose_image_count(caps_with(2, 0, {1, 1}, {1, 1})), 3u);
    EXPECT_EQ(choose_image_count(caps_with(3, 3, {1, 1}, {1, 1})), 3u);
    EXPECT_EQ(choose_image_count(caps_with(1, 8, {1, 1}, {1, 1})), 2u);
}

TEST(SwapchainChoice, CompositeAlphaFirstSupported) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.supportedCompositeAlpha =
        VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR | VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR;
    // Inherit wins over post-multiplied although its bit is the higher one, so the choice does not
    // simply take the lowest bit. With no bit set, opaque is the fallback.
    EXPECT_EQ(choose_composite_alpha(caps), VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR);
    caps.supportedCompositeAlpha = 0;
    EXPECT_EQ(choose_composite_alpha(caps), VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
}

TEST(SwapchainChoice, ExtentFollowsViewportRotatedAndClamped) {
    const auto caps = caps_with(2, 0, {1, 1}, {4096, 4096});
    // A quarter turn swaps width and height; the half turn below leaves them alone.
    const VkExtent2D rotated =
        *choose_extent(caps, {0, 0, 1920, 1080}, VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR);
    EXPECT_EQ(rotated.width, 1080u);
    EXPECT_EQ(rotated.height, 1920u);
    const VkExtent2D upright =
        *choose_extent(caps, {0, 0, 1920, 1080}, VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR);
    EXPECT_EQ(upright.width, 1920u);
    EXPECT_EQ(upright.height, 1080u);

    // The sides are clamped separately: 5000 comes down to 1280, and -3 comes up to 16 instead of
    // wrapping to a huge unsigned value.
    const VkExtent2D clamped =
        *choose_extent(caps_with(2, 0, {16, 16}, {1280, 720}), {0, 0, 5000, -3},
                       VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR);
    EXPECT_EQ(clamped.width, 1280u);
    EXPECT_EQ(clamped.height, 16u);

    // No width is both at least 800 and at most 640, so there is nothing to clamp to. The height
    // range, 1 to 480, would be usable.
    const auto inverted = choose_extent(caps_with(2, 0, {800, 1}, {640, 480}), {0, 0, 700, 400},
                                        VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR);
    ASSERT_FALSE(inverted.ok());
    EXPECT_EQ(inverted.error().message(),
              "The surface's minimum extent 800x1 exceeds its maximum 640x480");
}

TEST(SwapchainChoice, RotatedSizeSaturates) {
    const VkExtent2D targets =
        rotated_size({0, 0, 960, 540}, VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR);
    EXPECT_EQ(targets.width, 540u);
    EXPECT_EQ(targets.height, 960u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so NaN must
    // become 0 and 1e20 the largest 32-bit value.
    const VkExtent2D odd = rotated_size({0, 0, nan, 1e20f}, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR);
    EXPECT_EQ(odd.width, 0u);
    EXPECT_EQ(odd.height, 4294967295u);
}

TEST(FramebufferAttachments, OrderMatchesMainPass) {
    // Makes distinct handles out of small numbers, for comparison only. Index 1 should pick 2, 12
    // and 22.
    auto view = [](uintptr_t n) { return reinterpret_cast<VkImageView>(n); };
    const std::vector<VkImageView> targets = {view(1), view(2)};
    const std::vector<VkImageView> depths = {view(11), view(12)};
    const std::vector<VkImageView> multisample = {view(21), view(22)};
    EXPECT_EQ(framebuffer_attachments(1, targets, depths, {}),
              (std::vector<VkImageView>{view(2), view(12)}));
    // With multisample views, the multisample view takes the first place and the target moves
    // behind the depth view, to the end.
    EXPECT_EQ(framebuffer_attachments(1, targets, depths, multisample),
              (std::vector<VkImageView>{view(22), view(12), view(2)}));
}

}  // namespace
}  // namespace core::vulkan
