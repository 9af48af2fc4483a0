/*
 * Checks how device anisotropy support and a mip count become sampler state, using plain function
 * calls that need no Vulkan device.
 */
#include "vulkan/sampler_settings.h"

#include <gtest/gtest.h>

namespace {

using core::vulkan::sampler_anisotropy;
using core::vulkan::texture_sampler_info;

TEST(SamplerSettings, AnisotropyFollowsTheFeatureAndIsCappedAt16) {
    EXPECT_FALSE(sampler_anisotropy(false, 16.0f));
    EXPECT_EQ(sampler_anisotropy(true, 8.0f), 8.0f);
    EXPECT_EQ(sampler_anisotropy(true, 16.0f), 16.0f);
    // A device limit of 64 is cut to 16, while the 8 above passes through as it is.
    EXPECT_EQ(sampler_anisotropy(true, 64.0f), 16.0f);
}

TEST(SamplerSettings, TrilinearRepeatUpToTheMipCount) {
    // No anisotropy value leaves the feature disabled. Nine mip levels give a LOD range from 0 to
    // 9.
    auto off = texture_sampler_info(9, std::nullopt);
    EXPECT_EQ(off.anisotropyEnable, VK_FALSE);
    EXPECT_EQ(off.magFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(off.minFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(off.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
    EXPECT_EQ(off.addressModeU, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    EXPECT_EQ(off.addressModeW, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    EXPECT_EQ(off.compareEnable, VK_FALSE);
    EXPECT_EQ(off.minLod, 0.0f);
    EXPECT_EQ(off.maxLod, 9.0f);
    EXPECT_EQ(off.borderColor, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK);
    EXPECT_EQ(off.unnormalizedCoordinates, VK_FALSE);

    auto on = texture_sampler_info(1, 8.0f);
    EXPECT_EQ(on.anisotropyEnable, VK_TRUE);
    EXPECT_EQ(on.maxAnisotropy, 8.0f);
}

}  // namespace
