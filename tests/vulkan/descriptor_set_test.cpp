/*
 * Checks the VkWriteDescriptorSet structs that the write helpers build. The fake device records
 * each write and its buffer info, and the tests read the fields back. The set, view and sampler
 * handles are made-up numbers with no object behind them.
 */
#include "vulkan/descriptor_set.h"

#include "support/fake_device.h"
#include "util/panic.h"

#include <gtest/gtest.h>

namespace {

using korvel_test::fake_handle;
using korvel_test::FakeVulkan;

const VkDescriptorSet kSet = fake_handle<VkDescriptorSet>(9);

TEST(DescriptorWrites, UniformBufferRangeIsTheRecordedSize) {
    FakeVulkan vk;
    // The memory need of 256 is larger than the 144 bytes requested, so a range of 144 shows that
    // the helper uses the buffer's own size and not that of its allocation.
    vk.buffer_needs = {256, 16, 0x3};
    auto device = vk.make_device();
    auto buffer = core::vulkan::Buffer::create(device, 144, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    ASSERT_TRUE(buffer.ok());
    core::vulkan::write_uniform_buffer(kSet, *device, 3, *buffer);
    ASSERT_EQ(vk.writes.size(), 1u);
    EXPECT_EQ(vk.writes[0].dstBinding, 3u);
    EXPECT_EQ(vk.writes[0].dstArrayElement, 0u);
    EXPECT_EQ(vk.writes[0].descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    EXPECT_EQ(vk.writes[0].descriptorCount, 1u);
    ASSERT_EQ(vk.buffer_infos.size(), 1u);
    EXPECT_EQ(vk.buffer_infos[0].offset, 0u);
    EXPECT_EQ(vk.buffer_infos[0].range, 144u);

    core::vulkan::write_storage_buffer(kSet, *device, 0, *buffer);
    EXPECT_EQ(vk.writes[1].descriptorType, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
}

TEST(DescriptorWrites, ImageSamplerArrayNeedsEqualCounts) {
    FakeVulkan vk;
    auto device = vk.make_device();
    const VkImageView views[] = {fake_handle<VkImageView>(1), fake_handle<VkImageView>(2)};
    const VkSampler samplers[] = {fake_handle<VkSampler>(3), fake_handle<VkSampler>(4)};
    core::vulkan::write_combined_image_sampler_array(kSet, *device, 2, views, samplers);
    ASSERT_EQ(vk.writes.size(), 1u);
    EXPECT_EQ(vk.writes[0].descriptorCount, 2u);
    EXPECT_EQ(vk.writes[0].descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);

    // The span covers just one of the two samplers, so the second view has no partner.
    EXPECT_THROW(core::vulkan::write_combined_image_sampler_array(
                     kSet, *device, 2, views, std::span<const VkSampler>(samplers, 1)),
                 core::util::Panic);
    // The count is still 1, so the panic comes before any write reaches the driver.
    EXPECT_EQ(vk.writes.size(), 1u);
}

}  // namespace
