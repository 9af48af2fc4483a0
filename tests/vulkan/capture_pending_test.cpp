/*
 * Checks that capture_format sets two independent flags, is_bgra from the channel order and
 * is_srgb from the encoding, over the four combinations of BGRA or RGBA with SRGB or UNORM.
 */
#include "vulkan/capture_pending.h"

#include <gtest/gtest.h>

namespace core::vulkan {
namespace {

TEST(CaptureFormatTest, ByteOrderAndEncodingFollowTheSwapchainFormat) {
    struct Case {
        VkFormat format;
        CaptureFormat expected;
    };
    for (const Case& c :
         {Case{VK_FORMAT_B8G8R8A8_SRGB, {true, true}}, Case{VK_FORMAT_R8G8B8A8_SRGB, {false, true}},
          Case{VK_FORMAT_B8G8R8A8_UNORM, {true, false}},
          Case{VK_FORMAT_R8G8B8A8_UNORM, {false, false}}}) {
        const CaptureFormat got = capture_format(c.format);
        EXPECT_EQ(got.is_bgra, c.expected.is_bgra) << c.format;
        EXPECT_EQ(got.is_srgb, c.expected.is_srgb) << c.format;
    }
}

}  // namespace
}  // namespace core::vulkan
