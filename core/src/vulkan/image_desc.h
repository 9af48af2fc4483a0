#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>

namespace core::vulkan {

// floor(log2(max(width, height, 1))) + 1.
constexpr uint32_t full_mip_chain_length(uint32_t width, uint32_t height) {
    uint32_t largest = width > height ? width : height;
    uint32_t levels = 1;
    while (largest > 1) {
        largest /= 2;
        ++levels;
    }
    return levels;
}

// Everything needed to make a Texture. Every creator fills every field.
struct ImageDesc {
    VkFormat format;
    VkImageUsageFlags usage;
    uint32_t width;
    uint32_t height;
    uint32_t depth;             // 1 for every image the engine makes
    VkImageAspectFlags aspect;  // COLOR or DEPTH
    uint32_t mip_levels;        // 1 unless with_mipmaps
    VkSampleCountFlagBits samples;
    bool with_sampler;
    // Off for lookup tables read at an explicit level: anisotropic filtering would blend
    // neighbouring texels into each lookup.
    bool anisotropic = true;

    // The full mip chain, with TRANSFER_SRC and TRANSFER_DST added for the blits.
    constexpr ImageDesc with_mipmaps() const {
        ImageDesc out = *this;
        out.mip_levels = full_mip_chain_length(width, height);
        out.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        return out;
    }
};

}  // namespace core::vulkan
