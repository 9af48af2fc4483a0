/*
 * Checks the choice of a memory type from a bit mask of allowed types and a set of wanted property
 * flags. The tables are built by hand, so no device is needed and the index of each type is known.
 */
#include "vulkan/memory_type.h"

#include <gtest/gtest.h>

namespace {

using core::vulkan::find_memory_type;

constexpr VkMemoryPropertyFlags kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kHost =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

VkPhysicalDeviceMemoryProperties types(std::initializer_list<VkMemoryPropertyFlags> flags) {
    // Zeroing the struct matters: memoryTypeCount starts at 0 and serves as the write index as
    // well as the final count.
    VkPhysicalDeviceMemoryProperties props{};
    for (VkMemoryPropertyFlags f : flags) {
        props.memoryTypes[props.memoryTypeCount++].propertyFlags = f;
    }
    return props;
}

TEST(FindMemoryType, LowestAllowedTypeWithEveryWantedFlag) {
    const auto props = types({kLocal, kHost, kHost | kCached, kLocal | kHost | kCached});
    struct Case {
        uint32_t allowed;
        VkMemoryPropertyFlags wanted;
        uint32_t expected;
    };
    // Mask 0xD is binary 1101 and rules out type 1, so the host request moves on to type 2, whose
    // extra cached flag does no harm. With no flags wanted, the first allowed type wins.
    for (const Case& c : {Case{0xF, kHost, 1}, Case{0xD, kHost, 2}, Case{0xF, kHost | kCached, 2},
                          Case{0x8, kLocal | kHost, 3}, Case{0xF, 0, 0}, Case{0xF, kLocal, 0}}) {
        auto type = find_memory_type(props, c.allowed, c.wanted);
        ASSERT_TRUE(type.ok()) << c.allowed;
        EXPECT_EQ(*type, c.expected) << c.allowed << " " << c.wanted;
    }
}

TEST(FindMemoryType, NoneQualifies) {
    const auto props = types({kLocal, kHost});
    // In turn: the allowed type lacks the flags, no type is cached, nothing is allowed, and the
    // mask names type 2 where only 0 and 1 exist.
    for (auto [allowed, wanted] : {std::pair<uint32_t, VkMemoryPropertyFlags>{0x1, kHost},
                                   {0x3, kHost | kCached},
                                   {0x0, 0},
                                   {0x4, 0}}) {  // a bit past the last type
        auto type = find_memory_type(props, allowed, wanted);
        ASSERT_FALSE(type.ok());
        EXPECT_EQ(type.error().message(), "Failed to find suitable memory type");
    }
}

}  // namespace
