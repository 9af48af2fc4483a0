#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <optional>

namespace core::vulkan {

// The anisotropy of texture samplers: off without the samplerAnisotropy feature, else the
// device limit capped at 16.
std::optional<float> sampler_anisotropy(bool feature_enabled, float device_limit);

// Trilinear, repeating, LOD 0 up to the mip count, transparent-black border, anisotropic when
// `anisotropy` is given.
VkSamplerCreateInfo texture_sampler_info(uint32_t mip_levels, std::optional<float> anisotropy);

}  // namespace core::vulkan
