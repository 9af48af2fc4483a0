#pragma once

#include <vulkan/vulkan_core.h>

namespace core::vulkan {

// Access masks and stages of one supported layout change.
struct LayoutTransition {
    VkAccessFlags src_access = 0;
    VkAccessFlags dst_access = 0;
    VkPipelineStageFlags src_stage = 0;
    VkPipelineStageFlags dst_stage = 0;
};

// The masks of a supported pair. Any other pair is a programming error: it stops the calling
// thread with "Unsupported layout transition from {old} to {new}".
LayoutTransition layout_transition(VkImageLayout old_layout, VkImageLayout new_layout);

}  // namespace core::vulkan
