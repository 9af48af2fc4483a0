/*
 * Checks the arithmetic behind material generation without a GPU: packing a pair into push
 * constants, deriving dispatch groups and mip levels from a size, and placing textures into slots.
 */
#include <gtest/gtest.h>

#include "vulkan/material_generator.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace core::vulkan {
namespace {

TEST(MaterialGenerator, PushBlockCarriesThePairAndTheSize) {
    MaterialTexturePair pair;
    // 4000000000 is exact as a float; going through a signed integer would give -294967296
    // instead.
    pair.value0 = 4000000000u;  // above INT32_MAX: converted as unsigned
    pair.value1 = 0.25f;
    pair.value2 = -1.5f;
    pair.value3 = 3.0f;
    const MaterialPushBlock block = material_push_block(pair, 256);
    EXPECT_EQ(block, (MaterialPushBlock{4000000000.0f, 0.25f, -1.5f, 3.0f, 256.0f, 0, 0, 0}));
}

// Groups are the size divided by 8, rounded up: 9 needs 2 and 257 needs 33. Adding 7 before
// dividing would wrap for 0xFFFFFFFF and give 0 groups instead of 0x20000000.
TEST(MaterialGenerator, GroupsAndMipLevelsFollowTheSize) {
    const struct {
        std::uint32_t size;
        std::uint32_t groups;
        std::uint32_t mip_levels;
    } cases[] = {
        {1, 1, 1},    {7, 1, 3},
        {8, 1, 4},    {9, 2, 4},
        {255, 32, 8}, {256, 32, 9},
        {257, 33, 9}, {0xFFFFFFFFu, 0x20000000u, 32},  // no wrap at the top of the range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(material_dispatch_groups(c.size), c.groups) << c.size;
        const ImageDesc desc = material_texture_desc(c.size);
        EXPECT_EQ(desc.mip_levels, c.mip_levels) << c.size;
        EXPECT_EQ(desc.width, c.size);
        EXPECT_EQ(desc.height, c.size);
    }
}

TEST(MaterialGenerator, SlotsTakeEntriesInOrder) {
    // Stand-ins: assign_material_slots never looks inside a texture.
    const auto a = std::shared_ptr<Texture>(reinterpret_cast<Texture*>(0x10), [](Texture*) {});
    // The empty deleter stops shared_ptr from deleting an address that holds no object; distinct
    // addresses are enough for the comparison below.
    const auto b = std::shared_ptr<Texture>(reinterpret_cast<Texture*>(0x20), [](Texture*) {});
    const auto d = std::shared_ptr<Texture>(reinterpret_cast<Texture*>(0x30), [](Texture*) {});
    std::array<std::shared_ptr<Texture>, 8> slots;
    slots.fill(d);

    // Slot 2 gets a and then b, so the later entry wins. Indices 8 and 1000 are past the end and
    // ignored, and the null entry leaves slot 3 at d.
    assign_material_slots(slots, {{2, a}, {5, b}, {2, b}, {8, a}, {1000, a}, {3, nullptr}});

    const std::array<std::shared_ptr<Texture>, 8> expected = {d, d, b, d, d, b, d, d};
    EXPECT_EQ(slots, expected);
}

}  // namespace
}  // namespace core::vulkan
