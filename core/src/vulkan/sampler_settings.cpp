/*
 * Decides how textures are filtered and wrapped. An empty result of sampler_anisotropy, passed to
 * texture_sampler_info, leaves anisotropic filtering off.
 */
#include "vulkan/sampler_settings.h"

#include <algorithm>

namespace core::vulkan {

std::optional<float> sampler_anisotropy(bool feature_enabled, float device_limit) {
    if (!feature_enabled) {
        return std::nullopt;
    }
    // A device limit of 8 gives 8; a limit of 64 gives 16.
    return std::min(device_limit, 16.0f);
}

VkSamplerCreateInfo texture_sampler_info(uint32_t mip_levels, std::optional<float> anisotropy) {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.mipLodBias = 0.0f;
    info.anisotropyEnable = anisotropy ? VK_TRUE : VK_FALSE;
    // Vulkan ignores this value while anisotropyEnable is false.
    info.maxAnisotropy = anisotropy.value_or(1.0f);
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_ALWAYS;
    info.minLod = 0.0f;
    // With 5 mip levels the last one is LOD 4, so a limit of 5 leaves the whole chain reachable.
    info.maxLod = static_cast<float>(mip_levels);
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

}  // namespace core::vulkan
