/*
 * Turns a texture pair and a size into the plain values a compute dispatch needs, and copies
 * finished textures into a slot array. No function here calls the device or keeps state, so the
 * descriptor bindings, push range and push block can be checked against each other without a GPU.
 */
#include "vulkan/material_generator.h"

namespace core::vulkan {

MaterialPushBlock material_push_block(const MaterialTexturePair& pair, std::uint32_t size) {
    return {static_cast<float>(pair.value0), pair.value1, pair.value2, pair.value3,
            static_cast<float>(size),        0.0f,        0.0f,        0.0f};
}

// Rounds up so that a partial group still covers the edge: 1024 gives 128 groups, 1025 gives 129,
// and 0 gives 0.
std::uint32_t material_dispatch_groups(std::uint32_t size) {
    // Written so that sizes near the top of the range do not wrap.
    return size / kMaterialGroupSize + (size % kMaterialGroupSize != 0 ? 1 : 0);
}

ImageDesc material_texture_desc(std::uint32_t size) {
    return ImageDesc{
        .format = VK_FORMAT_R8G8B8A8_UNORM,
        .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                 VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
        .width = size,
        .height = size,
        .depth = 1,
        .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
        .mip_levels = full_mip_chain_length(size, size),
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .with_sampler = true,
    };
}

std::array<VkDescriptorSetLayoutBinding, 2> material_generator_bindings() {
    return {{
        {0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
    }};
}

VkPushConstantRange material_generator_push_range() {
    return {VK_SHADER_STAGE_COMPUTE_BIT, 0, kMaterialPushConstantBytes};
}

void assign_material_slots(std::span<std::shared_ptr<Texture>> slots,
                           const std::vector<MaterialSlotTexture>& entries) {
    for (const MaterialSlotTexture& entry : entries) {
        if (entry.slot < slots.size() && entry.texture != nullptr) {
            slots[entry.slot] = entry.texture;
        }
    }
}

}  // namespace core::vulkan
