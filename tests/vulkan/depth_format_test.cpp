/*
 * Checks how a depth format is chosen from a table of feature flags, with no Vulkan device
 * involved. The helper turns each table into the query callback that the chooser takes, and a
 * format left out of the table reports no features.
 */
#include "vulkan/depth_format.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using core::vulkan::choose_depth_format;

constexpr VkFormatFeatureFlags kAttach = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
constexpr VkFormatFeatureFlags kSampled = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;

VkFormat choose(const std::map<VkFormat, VkFormatFeatureFlags>& features) {
    return choose_depth_format([&](VkFormat f) {
        auto it = features.find(f);
        return it == features.end() ? VkFormatFeatureFlags{0} : it->second;
    });
}

TEST(DepthFormat, FirstCandidateThatIsAttachableAndSampled) {
    EXPECT_EQ(choose({{VK_FORMAT_D32_SFLOAT, kAttach | kSampled},
                      {VK_FORMAT_D24_UNORM_S8_UINT, kAttach | kSampled}}),
              VK_FORMAT_D32_SFLOAT);
    // The first two formats each lack one of the two bits, so D24_S8 is the first with both.
    EXPECT_EQ(choose({{VK_FORMAT_D32_SFLOAT, kAttach},
                      {VK_FORMAT_D32_SFLOAT_S8_UINT, kSampled},
                      {VK_FORMAT_D24_UNORM_S8_UINT, kAttach | kSampled}}),
              VK_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(choose({{VK_FORMAT_D32_SFLOAT_S8_UINT, kAttach | kSampled}}),
              VK_FORMAT_D32_SFLOAT_S8_UINT);
}

TEST(DepthFormat, FallsBackToD32WhenNoneQualifies) {
    EXPECT_EQ(choose({}), VK_FORMAT_D32_SFLOAT);
    // D16 has both bits here and is still passed over for D32, which the table does not list at
    // all. The fallback is therefore a format the query never approved.
    EXPECT_EQ(
        choose({{VK_FORMAT_D24_UNORM_S8_UINT, kAttach}, {VK_FORMAT_D16_UNORM, kAttach | kSampled}}),
        VK_FORMAT_D32_SFLOAT);
}

}  // namespace
