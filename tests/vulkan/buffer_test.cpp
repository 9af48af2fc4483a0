/*
 * Checks Buffer against a fake Vulkan that logs its calls, so the tests can compare which calls
 * are made, in what order and with which ranges. They cover creation and its failures, bounds
 * checks ahead of mapping, read-back in whole values, the order of release, and the choice of
 * memory type for imported host memory. Tests clear the log just before the step they look at. The
 * last test covers the alignment helper alone.
 */
#include "vulkan/buffer.h"

#include "support/fake_device.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using core::vulkan::Buffer;
using korvel_test::FakeVulkan;

constexpr VkMemoryPropertyFlags kHost =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

class BufferTest : public ::testing::Test {
  protected:
    FakeVulkan vk;
};

TEST_F(BufferTest, RecordsTheRequestedSizeNotTheAllocation) {
    // The driver wants 256 bytes for a 144-byte buffer; the last number is a bit mask of allowed
    // memory types, here types 0 and 1.
    vk.buffer_needs = {256, 16, 0x3};
    auto buffer = Buffer::create(vk.make_device(), 144, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHost);
    ASSERT_TRUE(buffer.ok());
    EXPECT_EQ(buffer->size(), 144u);
    EXPECT_TRUE(buffer->host_block().empty());
    // The fake's handles are 100 for the buffer and 101 for its memory, printed in hex as 0x64 and
    // 0x65.
    EXPECT_EQ(buffer->debug_text(), "Buffer { handle: 0x64, memory: 0x65, size: 144 }");
}

TEST_F(BufferTest, ZeroSizeIsAnErrorBeforeVulkanIsCalled) {
    auto buffer = Buffer::create(vk.make_device(), 0, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHost);
    ASSERT_FALSE(buffer.ok());
    EXPECT_FALSE(buffer.error().is_vk());
    EXPECT_TRUE(vk.calls_of("vkCreateBuffer").empty());
}

TEST_F(BufferTest, MissingMemoryTypeLeavesNoBufferBehind) {
    vk.buffer_needs = {256, 16, 0x1};  // only the device-local type
    auto buffer = Buffer::create(vk.make_device(), 64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHost);
    ASSERT_FALSE(buffer.ok());
    EXPECT_EQ(buffer.error().message(), "Failed to find suitable memory type");
    // The buffer has to exist before its memory needs can be asked for, so the failure must
    // destroy it again. The device goes last, as nothing else holds it.
    EXPECT_EQ(vk.calls, (std::vector<std::string>{"vkCreateBuffer 100", "vkDestroyBuffer 100",
                                                  "vkDestroyDevice 1"}));
}

TEST_F(BufferTest, WritesOutsideTheBufferAreRefusedWithoutMapping) {
    auto buffer = Buffer::create(vk.make_device(), 16, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHost);
    ASSERT_TRUE(buffer.ok());
    const std::array<uint32_t, 2> two{1, 2};
    const std::array<uint32_t, 5> five{1, 2, 3, 4, 5};

    struct Case {
        uint64_t offset;
        std::span<const uint32_t> values;
        bool fits;
    };
    // 8 + 8 ends exactly at 16 and fits. The last offset is 2^64 - 4: adding 8 bytes wraps round
    // to 4, so a plain check of offset + size <= 16 would let it through.
    for (const Case& c :
         {Case{0, five, false}, Case{12, two, false}, Case{8, two, true}, Case{16, {}, true},
          Case{17, two, false}, Case{~uint64_t{0} - 3, two, false}}) {
        vk.calls.clear();
        auto written = buffer->upload_at(c.offset, c.values);
        EXPECT_EQ(written.ok(), c.fits) << c.offset << " + " << c.values.size_bytes();
        // One mapping for a write that fits and has data, none for a refused or an empty one.
        EXPECT_EQ(vk.calls_of("vkMapMemory").size(), c.fits && !c.values.empty() ? 1u : 0u);
    }
    vk.calls.clear();
    EXPECT_TRUE(buffer->upload_bytes(nullptr, 0).ok());
    EXPECT_TRUE(buffer->upload(std::span<const float>{}).ok());
    EXPECT_TRUE(vk.calls.empty());  // empty writes do not map
}

TEST_F(BufferTest, WritesMapOnlyTheRangeTheyTouch) {
    auto buffer = Buffer::create(vk.make_device(), 64, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHost);
    ASSERT_TRUE(buffer.ok());
    const std::array<float, 3> values{1.0f, 2.0f, 3.0f};
    ASSERT_TRUE(buffer->upload_at(20, values).ok());
    // Offset 20 and the 12 bytes of three floats, not the whole buffer.
    EXPECT_EQ(vk.calls_of("vkMapMemory"), (std::vector<std::string>{"vkMapMemory 20 12"}));

    // From here on mapping fails; the write must pass on the VkResult, and the read must fail as
    // well.
    vk.map_result = VK_ERROR_MEMORY_MAP_FAILED;
    auto failed = buffer->upload(values);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), core::util::Error::vk(VK_ERROR_MEMORY_MAP_FAILED));
    EXPECT_FALSE(buffer->read_back(4).ok());
}

TEST_F(BufferTest, ReadBackReturnsWhatFitsInWholeValues) {
    auto buffer = Buffer::create(vk.make_device(), 10, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kHost);
    ASSERT_TRUE(buffer.ok());
    // Two little-endian values, 1 and 2, then two bytes that make no whole third value.
    const std::array<uint8_t, 10> bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0};
    ASSERT_TRUE(buffer->upload_bytes(bytes).ok());

    auto four = buffer->read_back(4);
    ASSERT_TRUE(four.ok());
    EXPECT_EQ(*four, (std::vector<uint32_t>{1, 2}));
    // The argument caps the number of values, so the second one is left out.
    auto one = buffer->read_back(1);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(*one, (std::vector<uint32_t>{1}));
    vk.calls.clear();
    auto none = buffer->read_back(0);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(vk.calls.empty());
}

TEST_F(BufferTest, ReleasesBufferThenMemoryThenTheDevice) {
    {
        auto buffer = Buffer::create(vk.make_device(), 32, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, kHost);
        ASSERT_TRUE(buffer.ok());
        // The buffer has moved from the result into this object, and the log below shows that it
        // is still released just once.
        Buffer moved = std::move(buffer).value();
        vk.calls.clear();
    }
    // The buffer goes before the memory bound to it, and the device after both, since its child
    // objects must be gone first. The buffer is the device's last owner here.
    EXPECT_EQ(vk.calls, (std::vector<std::string>{"vkDestroyBuffer 100", "vkFreeMemory 101",
                                                  "vkDestroyDevice 1"}));
}

TEST_F(BufferTest, HostImportNeedsTheExtension) {
    auto buffer =
        Buffer::create_host_imported(vk.make_device(), 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    ASSERT_FALSE(buffer.ok());
    EXPECT_EQ(buffer.error().message(), "VK_EXT_external_memory_host is not enabled");
    EXPECT_TRUE(vk.calls_of("vkCreateBuffer").empty());
}

TEST_F(BufferTest, HostImportFollowsTheImportRules) {
    auto caps = FakeVulkan::default_caps();
    caps.external_memory_host = true;
    caps.min_imported_host_pointer_alignment = 4096;
    constexpr VkMemoryPropertyFlags kCached = kHost | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    caps.memory_properties.memoryTypeCount = 4;
    // Types 2 and 3 are both host-cached, so only the pointer's own mask can decide between them.
    caps.memory_properties.memoryTypes[2].propertyFlags = kCached;
    caps.memory_properties.memoryTypes[3].propertyFlags = kCached;
    // The buffer allows types 0 to 3 (0xF) and the pointer only type 3 (0x8); the chosen type must
    // be in both masks, which leaves 3.
    vk.buffer_needs = {1000, 16, 0xF};
    vk.host_pointer_type_bits = 0x8;  // the pointer rules out type 2
    {
        auto buffer = Buffer::create_host_imported(vk.make_device(caps), 1000,
                                                   VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        ASSERT_TRUE(buffer.ok()) << buffer.error().name();
        EXPECT_EQ(buffer->size(), 1000u);
        // 1000 bytes are rounded up to one 4096-byte unit of the import alignment, and the
        // allocation below has to be of that same size.
        EXPECT_EQ(buffer->host_block().size(), 4096u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->host_block().data()) % 4096, 0u);
        ASSERT_EQ(vk.buffer_chain.size(), 1u);
        EXPECT_EQ(vk.buffer_chain[0], VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO);
        ASSERT_EQ(vk.allocations.size(), 1u);
        EXPECT_EQ(vk.allocations[0].allocationSize, 4096u);
        EXPECT_EQ(vk.allocations[0].memoryTypeIndex, 3u);
        EXPECT_EQ(vk.allocation_chain[0], VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT);
        vk.calls.clear();
    }
    EXPECT_EQ(vk.calls, (std::vector<std::string>{"vkDestroyBuffer 100", "vkFreeMemory 101",
                                                  "vkDestroyDevice 1"}));

    // The mask now leaves types 0 and 1. The import does not settle for them: it fails before
    // allocating and destroys the buffer it had made.
    vk.host_pointer_type_bits = 0x3;  // no host-cached type is allowed for the pointer
    vk.calls.clear();
    auto refused =
        Buffer::create_host_imported(vk.make_device(caps), 1000, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Failed to find suitable memory type");
    EXPECT_TRUE(vk.calls_of("vkAllocateMemory").empty());
    EXPECT_EQ(vk.calls_of("vkDestroyBuffer").size(), 1u);
}

TEST(HostBlockAlignment, SmallestPowerOfTwoCoveringBoth) {
    using core::vulkan::host_block_alignment;
    // With no demand at all the answer is 1, the smallest power of two.
    EXPECT_EQ(host_block_alignment(0, 0), 1u);
    EXPECT_EQ(host_block_alignment(1, 0), 1u);
    EXPECT_EQ(host_block_alignment(16, 4096), 4096u);
    // 4097 is just past 4096, so the next power, 8192, is needed; it covers the 64 too.
    EXPECT_EQ(host_block_alignment(4097, 64), 8192u);
    EXPECT_EQ(host_block_alignment(3, 0), 4u);
    // 2^64 would be needed here, so 0 stands for no answer and callers must not use it as an
    // alignment.
    EXPECT_EQ(host_block_alignment(~uint64_t{0}, 1), 0u);  // no 64-bit power of two is enough
}

}  // namespace
