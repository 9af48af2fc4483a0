/*
 * Feeds hand-written device limits and shader bytes to the terrain limit functions and checks the
 * text, parameter path and window sizes they return. No Vulkan device is created: each case zeroes
 * a VkPhysicalDeviceLimits and sets just the fields under test. The rows sit on both sides of each
 * threshold, so a comparison that is off by one fails here.
 */
#include "vulkan/terrain_limits.h"

#include <gtest/gtest.h>

#include "embedded/terrain_shaders.h"
#include "embedded/terrain_shaders_uniform.h"

namespace core::vulkan {
namespace {

// The thresholds are 144 push-constant bytes and 671088640 storage bytes: the row with exactly
// those values expects no line, while 143 expects one. When both fall short, the push-constant
// line must come first, because lines and names are compared by index.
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
        // Fatal, since the loop below indexes c.names by the length of lines.
        ASSERT_EQ(lines.size(), c.names.size()) << c.push;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(c.names[i]), std::string::npos) << lines[i];
        }
    }
}

// The expected counts follow from 64 bytes a node: 576000000 / 64 is exactly 9000000, one byte
// less rounds down to 8999999, and 134217728 / 64 is 2097152.
TEST(TerrainLimits, OctreeWarnsWhereItsNodeBuffersExceedTheStorageRange) {
    struct Case {
        std::uint32_t range;
        const char* says;  // empty: no warning
    };
    const Case cases[] = {
        {0xFFFFFFFFu, ""},
        {576'000'000, ""},
        {575'999'999, "room for 8999999 of the 9000000 nodes"},
        {134'217'728,
         "maxStorageBufferRange is 134217728, so its shaders see only the first "
         "134217728 bytes of bindings 8, 9 and 10, room for 2097152 of the 9000000 "
         "nodes"},
    };
    for (const Case& c : cases) {
        VkPhysicalDeviceLimits limits{};
        limits.maxStorageBufferRange = c.range;
        const auto line = octree_storage_shortfall(limits);
        if (std::string_view(c.says).empty()) {
            EXPECT_FALSE(line) << c.range;
        } else {
            ASSERT_TRUE(line) << c.range;
            EXPECT_NE(line->find(c.says), std::string::npos) << *line;
        }
    }
}

// The path depends on the push-constant size and the window on the storage range. A window is the
// smaller of the buffer size and the range, so 671088639 cuts the largest binding by one byte
// while a 16-byte buffer keeps its size.
TEST(TerrainLimits, ChoosesTheParameterPathAndStorageWindow) {
    struct Case {
        std::uint32_t push;
        std::uint32_t range;
        TerrainParamPath path;
        std::uint64_t window;  // of the 640 MiB parameter buffer
    };
    const Case cases[] = {
        {144, 0xFFFFFFFFu, TerrainParamPath::PushConstants, kTerrainLargestBinding},
        {256, 671'088'640, TerrainParamPath::PushConstants, kTerrainLargestBinding},
        {143, 671'088'639, TerrainParamPath::UniformBuffer, 671'088'639},
        {128, 134'217'728, TerrainParamPath::UniformBuffer, 134'217'728},
    };
    for (const Case& c : cases) {
        VkPhysicalDeviceLimits limits{};
        limits.maxPushConstantsSize = c.push;
        limits.maxStorageBufferRange = c.range;
        const TerrainLimits chosen = terrain_limits(limits);
        EXPECT_EQ(chosen.params, c.path) << c.push;
        EXPECT_EQ(terrain_storage_window(kTerrainLargestBinding, chosen), c.window) << c.range;
        EXPECT_EQ(terrain_storage_window(16, chosen), 16u) << "a small buffer is bound whole";
    }
}

TEST(TerrainLimits, FindsPushConstantsInSpirv) {
    namespace plain = embedded::terrain_shaders;
    namespace uniform = embedded::terrain_shaders_uniform;
    EXPECT_TRUE(spirv_declares_push_constants(plain::density_fill_comp.bytes()));
    EXPECT_TRUE(spirv_declares_push_constants(plain::surfacenet_contour_comp.bytes()));
    EXPECT_FALSE(spirv_declares_push_constants(uniform::density_fill_comp.bytes()));
    EXPECT_FALSE(spirv_declares_push_constants(uniform::surfacenet_contour_comp.bytes()));
    // Not SPIR-V, cut short, or an instruction claiming zero words: nothing found, no overrun.
    const std::vector<std::uint8_t> junk(64, 0xAB);
    EXPECT_FALSE(spirv_declares_push_constants(junk));
    // A SPIR-V header is five words, 20 bytes, so 22 bytes end in the middle of the first
    // instruction's opening word.
    const auto head = plain::density_fill_comp.bytes().first(22);
    EXPECT_FALSE(spirv_declares_push_constants(head));
    std::vector<std::uint8_t> zero_words(plain::density_fill_comp.bytes().begin(),
                                         plain::density_fill_comp.bytes().end());
    // Bytes 20 to 23 are the first instruction's opening word, whose high half is its word count.
    // With a count of zero, a scan that advances by that count would stay in place for ever.
    std::fill(zero_words.begin() + 20, zero_words.begin() + 24, 0);
    EXPECT_FALSE(spirv_declares_push_constants(zero_words));
}

}  // namespace
}  // namespace core::vulkan
