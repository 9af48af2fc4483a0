/*
 * Runs Buffer against a real Vulkan device: writes through a mapping are read back, and writes
 * that do not fit must fail and leave the contents alone. The last test imports host memory,
 * writes it from the CPU and then by a GPU copy, and looks at both results through the block's own
 * pointer. It is skipped where the device lacks the extension. The device, queue and command pool
 * come from the fixture.
 */
#include "support/vulkan_fixture.h"

#include "vulkan/buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace {

using core::vulkan::Buffer;

// Coherent memory lets the CPU and GPU see each other's writes without explicit flush or
// invalidate calls.
constexpr VkMemoryPropertyFlags kHost =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

class BufferGpuTest : public korvel_test::VulkanFixture {};

TEST_F(BufferGpuTest, WritesAndReadsBackThroughMapping) {
    auto buffer = Buffer::create(device(), 144, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHost);
    ASSERT_TRUE(buffer.ok()) << buffer.error().name();
    EXPECT_EQ(buffer->size(), 144u);

    // 36 values of 4 bytes fill the 144-byte buffer exactly.
    std::vector<uint32_t> values(36);
    std::iota(values.begin(), values.end(), 1000u);
    ASSERT_TRUE(buffer->upload(values).ok());
    const std::array<uint32_t, 2> patch{7, 8};
    // Byte 136 is value 34 (34 * 4), so the patch replaces the last two values and ends at byte
    // 144.
    ASSERT_TRUE(buffer->upload_at(136, patch).ok());
    const std::array<float, 1> one{1.5f};
    ASSERT_TRUE(buffer->upload_at(4, one).ok());

    // Asks for more than the buffer holds; the count is a maximum, and 36 values come back.
    auto all = buffer->read_back(100);
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 36u);
    EXPECT_EQ((*all)[0], 1000u);
    float read_float = 0.0f;
    // The float's bits were stored in value 1, so they are copied out as bits; a conversion from
    // uint32_t would give another number.
    std::memcpy(&read_float, &(*all)[1], 4);
    EXPECT_EQ(read_float, 1.5f);
    EXPECT_EQ((*all)[33], 1033u);
    EXPECT_EQ((*all)[34], 7u);
    EXPECT_EQ((*all)[35], 8u);
}

TEST_F(BufferGpuTest, OutOfRangeWritesAreErrorsAndChangeNothing) {
    auto buffer = Buffer::create(device(), 16, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHost);
    ASSERT_TRUE(buffer.ok());
    // Known contents, so that a refused write that still changed something would show up below.
    const std::array<uint32_t, 4> zeros{0, 0, 0, 0};
    ASSERT_TRUE(buffer->upload(zeros).ok());

    const std::array<uint32_t, 2> two{5, 6};
    // 12 + 8 ends at byte 20, past the 16 bytes; the next write already starts beyond the end.
    EXPECT_FALSE(buffer->upload_at(12, two).ok());
    EXPECT_FALSE(buffer->upload_at(20, two).ok());
    const std::array<uint8_t, 17> too_long{};
    EXPECT_FALSE(buffer->upload_bytes(too_long).ok());
    // An empty write at offset 16, exactly the end, touches nothing and is accepted.
    EXPECT_TRUE(buffer->upload_at(16, std::span<const uint32_t>{}).ok());

    auto values = buffer->read_back(4);
    ASSERT_TRUE(values.ok());
    EXPECT_EQ(*values, (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST_F(BufferGpuTest, ReadBackOfAnOddSizedBufferRoundsDown) {
    auto buffer = Buffer::create(device(), 10, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kHost);
    ASSERT_TRUE(buffer.ok());
    // Two values take 8 of the 10 bytes; the 2 left over are no whole value and are not returned.
    const std::array<uint32_t, 2> values{11, 22};
    ASSERT_TRUE(buffer->upload(values).ok());
    auto read = buffer->read_back(4);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, (std::vector<uint32_t>{11, 22}));
}

TEST_F(BufferGpuTest, ZeroSizeIsAnErrorNotInvalidVulkanUse) {
    // Vulkan requires a buffer size above zero, so both ways of creating one have to refuse it
    // themselves.
    auto buffer = Buffer::create(device(), 0, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHost);
    EXPECT_FALSE(buffer.ok());
    auto imported = Buffer::create_host_imported(device(), 0, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    EXPECT_FALSE(imported.ok());
}

TEST_F(BufferGpuTest, HostImportedBufferIsReadableThroughItsBlock) {
    if (!device()->caps().external_memory_host) {
        GTEST_SKIP() << "the device does not offer VK_EXT_external_memory_host";
    }
    // VK_EXT_external_memory_host demands that both the imported pointer and the size are
    // multiples of this alignment, so the block may be larger than the 1000 bytes asked for.
    const VkDeviceSize alignment = device()->caps().min_imported_host_pointer_alignment;
    auto buffer = Buffer::create_host_imported(device(), 1000, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    ASSERT_TRUE(buffer.ok()) << buffer.error().name();
    EXPECT_EQ(buffer->size(), 1000u);
    const auto block = buffer->host_block();
    ASSERT_GE(block.size(), 1000u);
    EXPECT_EQ(block.size() % alignment, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % alignment, 0u);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }));

    const std::array<uint32_t, 3> values{0xAABBCCDD, 2, 3};
    // 988 + 12 ends exactly at byte 1000, the last place where three values fit.
    ASSERT_TRUE(buffer->upload_at(996 - 8, values).ok());
    uint32_t first = 0;
    std::memcpy(&first, block.data() + 988, 4);
    EXPECT_EQ(first, 0xAABBCCDDu);
    // 992 + 12 is 1004: the limit is the requested size, even where the block behind it is larger.
    EXPECT_FALSE(buffer->upload_at(992, values).ok());

    // The GPU writes into the block too.
    auto source = Buffer::create(device(), 1000, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHost);
    ASSERT_TRUE(source.ok());
    // 250 values of 4 bytes match the 1000 bytes that the copy region covers.
    std::vector<uint32_t> pattern(250, 0x01020304);
    ASSERT_TRUE(source->upload(pattern).ok());
    const auto& fns = device()->fns();
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr,
                                      command_pool().handle(), VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
    VkCommandBuffer commands = VK_NULL_HANDLE;
    ASSERT_EQ(fns.vkAllocateCommandBuffers(device()->handle(), &alloc, &commands), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    fns.vkBeginCommandBuffer(commands, &begin);
    const VkBufferCopy region{0, 0, 1000};
    fns.vkCmdCopyBuffer(commands, source->handle(), buffer->handle(), 1, &region);
    // Waiting for the queue does not by itself make the transfer's writes visible to the host;
    // this barrier does, and it has to be recorded after the copy.
    VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                            VK_ACCESS_HOST_READ_BIT};
    fns.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                             0, 1, &to_host, 0, nullptr, 0, nullptr);
    fns.vkEndCommandBuffer(commands);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    ASSERT_EQ(fns.vkQueueSubmit(queue().handle, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    // The copy must have finished before the command buffer is freed and before the block is read.
    ASSERT_EQ(fns.vkQueueWaitIdle(queue().handle), VK_SUCCESS);
    fns.vkFreeCommandBuffers(device()->handle(), command_pool().handle(), 1, &commands);
    // The last value of the block held 3 from the CPU write above, so the pattern can only come
    // from the GPU copy.
    std::memcpy(&first, block.data() + 996, 4);
    EXPECT_EQ(first, 0x01020304u);
}

}  // namespace
