/*
 * Scans push-constant ranges in order and picks the first one fit for the shadow uniform block.
 */
#include "vulkan/shadow_push_range.h"

#include "vulkan/vulkan_context.h"

namespace core::vulkan {

std::optional<VkShaderStageFlags> shadow_push_stages(std::span<const VkPushConstantRange> ranges) {
    constexpr VkShaderStageFlags kBoth = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    for (const VkPushConstantRange& range : ranges) {
        if (range.offset == 0 && range.size >= kShadowUniformSize &&
            (range.stageFlags & kBoth) == kBoth) {
            // Returns the whole mask, so stages beyond vertex and fragment stay included.
            return range.stageFlags;
        }
    }
    return std::nullopt;
}

}  // namespace core::vulkan
