/*
 * Checks how a requested sample count is fitted to the supported ones, and how the process-wide
 * request is stored.
 */
#include <gtest/gtest.h>

#include "vulkan/msaa_samples.h"

namespace core::vulkan {
namespace {

TEST(MsaaSamples, RequestMeetsWhatColourAndDepthBothSupport) {
    const VkSampleCountFlags colour = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_2_BIT |
                                      VK_SAMPLE_COUNT_4_BIT | VK_SAMPLE_COUNT_8_BIT;
    const VkSampleCountFlags depth = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    const VkSampleCountFlags both = colour & depth;
    struct Case {
        uint32_t requested;
        VkSampleCountFlags supported;
        VkSampleCountFlagBits expected;
    };
    // The result is the highest supported count not above the request: 7 gives 4, and 2 gives 1
    // where just 1 and 4 are supported. An empty mask falls back to 1.
    for (const Case& c :
         {Case{8, both, VK_SAMPLE_COUNT_4_BIT}, Case{2, both, VK_SAMPLE_COUNT_1_BIT},
          Case{1, both, VK_SAMPLE_COUNT_1_BIT}, Case{16, colour, VK_SAMPLE_COUNT_8_BIT},
          Case{7, colour, VK_SAMPLE_COUNT_4_BIT}, Case{3, colour, VK_SAMPLE_COUNT_2_BIT},
          Case{4, 0, VK_SAMPLE_COUNT_1_BIT}}) {
        EXPECT_EQ(choose_msaa_samples(c.requested, c.supported), c.expected)
            << "request " << c.requested;
    }
}

TEST(MsaaSamples, RequestDefaultsToOneAndZeroBecomesOne) {
    // This holds while nothing has set the request earlier in the process.
    EXPECT_EQ(requested_msaa_samples(), 1u);
    set_requested_msaa_samples(0);
    EXPECT_EQ(requested_msaa_samples(), 1u);
    set_requested_msaa_samples(4);
    EXPECT_EQ(requested_msaa_samples(), 4u);
    // Puts the default back, because the value outlives this test.
    set_requested_msaa_samples(1);
}

}  // namespace
}  // namespace core::vulkan
