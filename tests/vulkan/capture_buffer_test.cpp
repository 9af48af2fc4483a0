/*
 * Checks how a capture buffer picks its memory and how long its mapping lasts, using the call log
 * of a fake Vulkan. Creation tries several kinds of memory in turn, cached ones first, and cleans
 * up after each failed try. The mapping is made on first use, shared by later calls and undone
 * when the last shared owner lets go.
 */
#include "vulkan/capture_buffer.h"

#include "support/fake_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::vulkan {
namespace {

using korvel_test::FakeVulkan;

constexpr VkMemoryPropertyFlags kDevice = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags kCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// The position in the list becomes the memory type index, so the tests can name the type they
// expect by number.
DeviceCaps caps_with(const std::vector<VkMemoryPropertyFlags>& types) {
    DeviceCaps caps = FakeVulkan::default_caps();
    caps.memory_properties.memoryTypeCount = static_cast<std::uint32_t>(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        caps.memory_properties.memoryTypes[i].propertyFlags = types[i];
    }
    return caps;
}

TEST(CaptureBufferTest, HostCachedMemoryIsTriedFirst) {
    struct Case {
        const char* name;
        std::vector<VkMemoryPropertyFlags> types;
        std::optional<std::uint32_t> chosen;
    };
    // The cached types stand after the coherent one, so taking the first host-visible type would
    // give 1, not 2. The second case shows that cached memory wins even without being coherent.
    const std::vector<Case> cases{
        {"device-local cached",
         {kDevice, kVisible | kCoherent, kDevice | kVisible | kCoherent | kCached},
         2},
        {"cached", {kDevice, kVisible | kCoherent, kVisible | kCached}, 2},
        {"coherent only", {kDevice, kVisible | kCoherent}, 1},
        {"nothing host-visible", {kDevice}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new fake for each case keeps the calls and allocations of one from counting in the
        // next.
        FakeVulkan vk;
        vk.buffer_needs = {1024, 16, 0xF};
        auto made = create_capture_buffer(vk.make_device(caps_with(c.types)), 1000);
        ASSERT_EQ(made.ok(), c.chosen.has_value()) << c.name;
        if (c.chosen) {
            ASSERT_FALSE(vk.allocations.empty());
            EXPECT_EQ(vk.allocations.back().memoryTypeIndex, *c.chosen) << c.name;
            EXPECT_EQ(made.value()->buffer().size(), 1000u);
        } else {
            EXPECT_EQ(made.error().message(), "Failed to find suitable memory type");
            // Each failed attempt took its buffer back.
            EXPECT_EQ(vk.calls_of("vkCreateBuffer").size(), 3u);
            EXPECT_EQ(vk.calls_of("vkDestroyBuffer").size(), 3u);
        }
    }
}

TEST(CaptureBufferTest, MappedOnceAndUnmappedByTheLastOwner) {
    FakeVulkan vk;
    auto made = create_capture_buffer(vk.make_device(), 64);
    ASSERT_TRUE(made.ok());
    // Moving the buffer out leaves slot as its sole owner, which the release steps below depend
    // on.
    std::shared_ptr<CaptureBuffer> slot = std::move(made).value();
    auto first = slot->map();
    auto second = slot->map();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(slot->mapping(), *first);
    // Two map calls reach Vulkan once, for the whole allocation from offset 0; Vulkan forbids
    // mapping memory that is already mapped.
    EXPECT_EQ(vk.calls_of("vkMapMemory"),
              (std::vector<std::string>{"vkMapMemory 0 " + std::to_string(VK_WHOLE_SIZE)}));

    // A frame still holding the slot keeps it mapped after the slot is let go.
    std::shared_ptr<const void> frame_owner = slot;
    slot.reset();
    EXPECT_TRUE(vk.calls_of("vkUnmapMemory").empty());
    // Marks the end of the log, so that only the calls of the last release are compared.
    const std::size_t before = vk.calls.size();
    frame_owner.reset();
    const std::vector<std::string> after(vk.calls.begin() + static_cast<std::ptrdiff_t>(before),
                                         vk.calls.end());
    ASSERT_GE(after.size(), 3u);
    // rfind with position 0 tests for a prefix, which leaves the handles in the log open. The
    // order is unmap, destroy the buffer, free its memory.
    EXPECT_EQ(after[0].rfind("vkUnmapMemory", 0), 0u);
    EXPECT_EQ(after[1].rfind("vkDestroyBuffer", 0), 0u);
    EXPECT_EQ(after[2].rfind("vkFreeMemory", 0), 0u);
}

TEST(CaptureBufferTest, ABufferNeverMappedIsNotUnmapped) {
    FakeVulkan vk;
    auto made = create_capture_buffer(vk.make_device(), 64);
    ASSERT_TRUE(made.ok());
    const std::size_t before = vk.calls_of("vkDestroyBuffer").size();
    // Assigning an error over the result destroys the buffer it held. Unmapping memory that was
    // never mapped is invalid in Vulkan, so no such call may appear.
    made = util::Error::text("dropped");
    EXPECT_TRUE(vk.calls_of("vkUnmapMemory").empty());
    EXPECT_EQ(vk.calls_of("vkDestroyBuffer").size(), before + 1);
}

}  // namespace
}  // namespace core::vulkan
