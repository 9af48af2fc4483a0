#include "vulkan/terrain_limits.h"

#include <gtest/gtest.h>

namespace core::vulkan {
namespace {

TEST(TerrainLimits, NamesEachLimitBelowTheTerrainSizes) {
    struct Case {
        std::uint32_t push;
        std::uint32_t range;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {256, 0xFFFFFFFFu, {}},
        {144, 671'088'640, {}},
        {128, 134'217'728, {"maxPushConstantsSize is 128", "maxStorageBufferRange is 134217728"}},
        {143, 0xFFFFFFFFu, {"maxPushConstantsSize is 143"}},
    };
    for (const Case& c : cases) {
        VkPhysicalDeviceLimits limits{};
        limits.maxPushConstantsSize = c.push;
        limits.maxStorageBufferRange = c.range;
        const auto lines = terrain_limit_shortfalls(limits);
        ASSERT_EQ(lines.size(), c.names.size()) << c.push;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(c.names[i]), std::string::npos) << lines[i];
        }
    }
}

}  // namespace
}  // namespace core::vulkan
