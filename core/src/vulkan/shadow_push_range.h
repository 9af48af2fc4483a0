#pragma once

#include <vulkan/vulkan_core.h>

#include <optional>
#include <span>

namespace core::vulkan {

// Where a scene's 128-byte shadow uniform block goes: the first push-constant range that
// starts at 0, holds at least 128 bytes and reaches both the vertex and the fragment stage.
// The result is that range's stage flags, which a push must name exactly; nothing when no
// range qualifies.
std::optional<VkShaderStageFlags> shadow_push_stages(std::span<const VkPushConstantRange> ranges);

}  // namespace core::vulkan
