#pragma once

// Pipelines of the material-generator tests: the "material_paint" generator (see
// tests/shader/material_paint.comp for what it paints) and graphics pipelines whose set 1 is
// a material set.

#include <gtest/gtest.h>
#include <vulkan/vulkan_core.h>

#include "embedded/test_shaders.h"
#include "support/embedded_bytes.h"
#include "vulkan/material_generator.h"
#include "vulkan/records/pipeline_desc.h"
#include "vulkan/vulkan_context.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel_test {

inline constexpr const char* kMaterialGenerator = "material_paint";
inline constexpr const char* kMaterialPipeline = "material_slots";

// Three set layouts: set 1 the material set (8 textures, a block), set 2 an object block.
// With two, set 1 holds the textures alone, so the pipeline has no material set.
inline core::vulkan::PipelineDesc material_pipeline(const std::string& name,
                                                    std::size_t set_layouts = 3) {
    auto binding = [](std::uint32_t number, VkDescriptorType type, std::uint32_t count = 1) {
        return VkDescriptorSetLayoutBinding{
            number, type, count, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
            nullptr};
    };
    auto desc = core::vulkan::PipelineDesc::create(name)
                    .with_shaders(blob(embedded::test_shaders::material_slots_vert),
                                  blob(embedded::test_shaders::material_slots_frag))
                    .with_vertex_input({}, {});
    if (set_layouts == 3) {
        return std::move(desc)
            .with_set_layout(1, {binding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8),
                                 binding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)})
            .with_set_layout(2, {binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)});
    }
    return std::move(desc).with_set_layout(
        1, {binding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8)});
}

// The generator as the CreateMaterialGenerator message registers it.
inline void register_material_generator(core::vulkan::VulkanContext& ctx,
                                        const std::string& name = kMaterialGenerator) {
    const auto bindings = core::vulkan::material_generator_bindings();
    auto layout = core::vulkan::DescriptorSetLayout::create(ctx.device(), bindings);
    ASSERT_TRUE(layout.ok()) << layout.error().name();
    auto registered = ctx.register_compute_pipeline(
        name, blob(embedded::test_shaders::material_paint_comp),
        {std::make_shared<core::vulkan::DescriptorSetLayout>(std::move(layout).value())}, {{0, 1}},
        {core::vulkan::material_generator_push_range()});
    ASSERT_TRUE(registered.ok()) << registered.error().name();
}

inline core::vulkan::MaterialTexturePair paint_pair(const std::string& first,
                                                    const std::string& second,
                                                    std::uint32_t first_slot,
                                                    std::uint32_t second_slot) {
    core::vulkan::MaterialTexturePair pair;
    pair.first_name = first;
    pair.second_name = second;
    pair.first_slot = first_slot;
    pair.second_slot = second_slot;
    pair.value0 = 200;   // second texture, red
    pair.value1 = 1.0f;  // first texture, red
    pair.value2 = 0.2f;  // green
    pair.value3 = 0.6f;  // blue
    return pair;
}

using Texel = std::array<std::uint8_t, 4>;
// What material_paint.comp writes for paint_pair's values.
inline constexpr Texel kFirstTexel = {255, 51, 153, 255};
inline constexpr Texel kSecondLeftTexel = {200, 255, 0, 255};
inline constexpr Texel kSecondRightTexel = {200, 0, 0, 255};

// Mip level 0 of `texture` (size × size) holds `left` in the columns x < size / 2 and `right`
// in the others.
inline ::testing::AssertionResult painted(core::vulkan::VulkanContext& ctx,
                                          const core::vulkan::Texture& texture, Texel left,
                                          Texel right) {
    auto pixels = texture.read_back(*ctx.graphics_command_pool(), ctx.gpu().graphics);
    if (!pixels.ok()) {
        return ::testing::AssertionFailure() << "read-back failed: " << pixels.error().name();
    }
    const std::uint32_t size = texture.desc().width;
    if (pixels->size() != std::size_t{size} * size * 4) {
        return ::testing::AssertionFailure() << pixels->size() << " bytes read back";
    }
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const Texel& want = 2 * x < size ? left : right;
            const std::uint8_t* at = pixels->data() + (std::size_t{y} * size + x) * 4;
            for (int c = 0; c < 4; ++c) {
                if (at[c] != want[c]) {
                    return ::testing::AssertionFailure()
                           << "texel (" << x << ", " << y << ") channel " << c << " is "
                           << int{at[c]} << ", not " << int{want[c]};
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace korvel_test
