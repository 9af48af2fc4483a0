#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/image_desc.h"
#include "vulkan/material_generation_request.h"
#include "vulkan/records/material_texture_pair.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace core::vulkan {

// A generator shader runs 8 × 8 invocations per work group.
inline constexpr std::uint32_t kMaterialGroupSize = 8;
inline constexpr std::uint32_t kMaterialPushConstantBytes = 32;

// The block pushed for one pair: value0 (as a float), value1, value2, value3, the texture size,
// then three zeros.
using MaterialPushBlock = std::array<float, 8>;
static_assert(sizeof(MaterialPushBlock) == kMaterialPushConstantBytes);

MaterialPushBlock material_push_block(const MaterialTexturePair& pair, std::uint32_t size);

// Work groups per side for a size × size texture.
std::uint32_t material_dispatch_groups(std::uint32_t size);

// A generated texture: RGBA8, sampled and written by compute, with its full mip chain.
ImageDesc material_texture_desc(std::uint32_t size);

// The generator's set 0: bindings 0 and 1, one storage image each, for the compute stage.
std::array<VkDescriptorSetLayoutBinding, 2> material_generator_bindings();
VkPushConstantRange material_generator_push_range();

// Puts each entry's texture into its slot, in order (a later entry for the same slot wins);
// entries whose slot is past the end, or without a texture, are skipped.
void assign_material_slots(std::span<std::shared_ptr<Texture>> slots,
                           const std::vector<MaterialSlotTexture>& entries);

}  // namespace core::vulkan
