/*
 * Checks that shadow_push_stages returns the full stage flags of the first push-constant range
 * that starts at offset 0, holds at least 128 bytes and includes both vertex and fragment stages,
 * or nullopt when no range does.
 */
#include <gtest/gtest.h>

#include "vulkan/shadow_push_range.h"

#include <optional>
#include <vector>

namespace core::vulkan {
namespace {

constexpr VkShaderStageFlags kVertex = VK_SHADER_STAGE_VERTEX_BIT;
constexpr VkShaderStageFlags kFragment = VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr VkShaderStageFlags kBoth = kVertex | kFragment;

TEST(ShadowPushRange, StagesOfTheFirstQualifyingRange) {
    // A range lists its stages, offset and size. In the last case the fragment-only range is
    // passed over and the 192-byte one wins although a later range fits exactly, so order decides,
    // not closeness of fit.
    const struct {
        const char* name;
        std::vector<VkPushConstantRange> ranges;
        std::optional<VkShaderStageFlags> stages;
    } cases[] = {
        {"no ranges", {}, std::nullopt},
        {"only 64 bytes", {{kBoth, 0, 64}}, std::nullopt},
        {"not at offset 0", {{kBoth, 16, 128}}, std::nullopt},
        {"vertex only", {{kVertex, 0, 128}}, std::nullopt},
        {"exactly vertex and fragment", {{kBoth, 0, 128}}, kBoth},
        {"larger range", {{kBoth, 0, 256}}, kBoth},
        // The push names the range's own stages, not just vertex and fragment.
        {"with geometry too",
         {{kBoth | VK_SHADER_STAGE_GEOMETRY_BIT, 0, 128}},
         kBoth | VK_SHADER_STAGE_GEOMETRY_BIT},
        {"first match wins",
         {{kFragment, 0, 128}, {kBoth | VK_SHADER_STAGE_GEOMETRY_BIT, 0, 192}, {kBoth, 0, 128}},
         kBoth | VK_SHADER_STAGE_GEOMETRY_BIT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shadow_push_stages(c.ranges), c.stages) << c.name;
    }
}

}  // namespace
}  // namespace core::vulkan
