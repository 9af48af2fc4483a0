#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <optional>

namespace core::vulkan {

// Bytes per texel of an uncompressed colour or depth-only format, as a tightly packed copy
// holds them; nothing for depth-stencil, block-compressed, planar or unknown formats.
std::optional<uint32_t> texel_size(VkFormat format);

}  // namespace core::vulkan
