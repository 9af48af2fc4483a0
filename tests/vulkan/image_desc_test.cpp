/*
 * Checks two pure lookups without a Vulkan device: how a mipmapped image description is derived
 * from a plain one, and how many bytes a texel takes in each format. A shared builder supplies a
 * plain description, so a case varies just the extent and the usage flags.
 */
#include "vulkan/image_desc.h"
#include "vulkan/format_info.h"

#include <gtest/gtest.h>

namespace {

using core::vulkan::ImageDesc;

ImageDesc desc(uint32_t width, uint32_t height, VkImageUsageFlags usage) {
    return ImageDesc{.format = VK_FORMAT_R8G8B8A8_UNORM,
                     .usage = usage,
                     .width = width,
                     .height = height,
                     .depth = 1,
                     .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
                     .mip_levels = 1,
                     .samples = VK_SAMPLE_COUNT_1_BIT,
                     .with_sampler = true};
}

// The level count is the bit width of the larger side: 300 halves through 150, 75, 37, 18, 9, 4
// and 2 to 1, which makes 9 levels. A 0x0 extent still gets one level.
TEST(ImageDesc, WithMipmapsGivesTheFullChainAndTransferUsage) {
    struct Case {
        uint32_t width, height, levels;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{256, 64, 9}, Case{300, 300, 9}, Case{5, 3, 3},
                          Case{1, 1024, 11}, Case{0, 0, 1}}) {
        const ImageDesc mipped = desc(c.width, c.height, VK_IMAGE_USAGE_SAMPLED_BIT).with_mipmaps();
        EXPECT_EQ(mipped.mip_levels, c.levels) << c.width << "x" << c.height;
        EXPECT_EQ(mipped.usage, VK_IMAGE_USAGE_SAMPLED_BIT | 0x3u);
    }
    // 0xF already holds both transfer bits (0x3), so they are merged in with OR and the other bits
    // survive.
    EXPECT_EQ(desc(4, 4, 0xF).with_mipmaps().usage, 0xFu);
}

TEST(FormatInfo, TexelSizes) {
    using core::vulkan::texel_size;
    EXPECT_EQ(texel_size(VK_FORMAT_R8G8B8A8_UNORM), 4u);
    EXPECT_EQ(texel_size(VK_FORMAT_B8G8R8A8_SRGB), 4u);
    EXPECT_EQ(texel_size(VK_FORMAT_R8_UNORM), 1u);
    EXPECT_EQ(texel_size(VK_FORMAT_R16G16B16A16_SFLOAT), 8u);
    EXPECT_EQ(texel_size(VK_FORMAT_R32G32B32A32_SFLOAT), 16u);
    EXPECT_EQ(texel_size(VK_FORMAT_R32_SFLOAT), 4u);
    EXPECT_EQ(texel_size(VK_FORMAT_D32_SFLOAT), 4u);
    EXPECT_EQ(texel_size(VK_FORMAT_B10G11R11_UFLOAT_PACK32), 4u);
    // Block-compressed, combined depth-stencil and undefined formats yield no size, so a caller
    // has to handle an empty result.
    EXPECT_FALSE(texel_size(VK_FORMAT_BC1_RGB_UNORM_BLOCK));
    EXPECT_FALSE(texel_size(VK_FORMAT_D24_UNORM_S8_UINT));
    EXPECT_FALSE(texel_size(VK_FORMAT_UNDEFINED));
}

}  // namespace
