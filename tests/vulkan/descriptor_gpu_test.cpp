/*
 * Runs descriptor allocation and descriptor writes on the fixture's Vulkan device. Sets come from
 * the pool allocators and are then pointed at live buffers and images. Vulkan's descriptor updates
 * return no result, so the tests that write descriptors end by requiring that the validation
 * message count is still zero.
 */
#include "support/vulkan_fixture.h"

#include "vulkan/buffer.h"
#include "vulkan/descriptor_pool.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/resettable_descriptor_allocator.h"
#include "vulkan/texture.h"

#include <gtest/gtest.h>

namespace {

using core::vulkan::DescriptorPoolAllocator;
using core::vulkan::DescriptorSetLayout;

class DescriptorGpuTest : public korvel_test::VulkanFixture {
  protected:
    // The frame set layout: a uniform block and a sampled texture.
    DescriptorSetLayout frame_layout() {
        // Bindings 0 and 1 must match the numbers passed to the write calls in the first test. The
        // null last member means no immutable sampler, so the write to binding 1 has to supply
        // one.
        const VkDescriptorSetLayoutBinding bindings[] = {
            {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
             VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
            {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
             nullptr},
        };
        auto layout = DescriptorSetLayout::create(device(), bindings);
        // EXPECT and not ASSERT, because ASSERT_TRUE returns without a value and would not compile
        // in a function that returns a layout.
        EXPECT_TRUE(layout.ok());
        return std::move(layout).value();
    }
};

TEST_F(DescriptorGpuTest, Set65ComesFromASecondPoolAndTheFirst64StayValid) {
    DescriptorSetLayout layout = frame_layout();
    auto allocator = DescriptorPoolAllocator::create(device()).value();
    auto buffer = core::vulkan::Buffer::create(
        device(), 144, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    ASSERT_TRUE(buffer.ok());
    auto texture = core::vulkan::create_default_texture(device(), command_pool(), queue());
    ASSERT_TRUE(texture.ok());

    std::vector<VkDescriptorSet> sets;
    // Exactly 64 sets fit the first pool, so nothing may be retired until the next call.
    for (int i = 0; i < 64; ++i) {
        auto set = allocator.allocate(layout.handle());
        ASSERT_TRUE(set.ok()) << i << ": " << set.error().name();
        sets.push_back(*set);
    }
    EXPECT_TRUE(allocator.retired_pools().empty());
    auto set65 = allocator.allocate(layout.handle());
    ASSERT_TRUE(set65.ok()) << set65.error().name();
    // The full pool moves to the retired list and set 65 comes from its replacement. The old pool
    // has to stay alive, since destroying a pool frees all the sets allocated from it.
    ASSERT_EQ(allocator.retired_pools().size(), 1u);
    sets.push_back(*set65);

    // Writing every set, the retired pool's included, is valid use.
    for (VkDescriptorSet set : sets) {
        // Nothing was submitted with these sets, so they may be updated freely. A set whose pool
        // was gone would be an invalid handle here.
        core::vulkan::write_uniform_buffer(set, *device(), 0, *buffer);
        core::vulkan::write_combined_image_sampler(set, *device(), 1, texture->view(),
                                                   texture->sampler());
    }
    EXPECT_EQ(validation_message_count(), 0);
}

TEST_F(DescriptorGpuTest, ResettableAllocatorKeepsItsPoolsAcrossRebuilds) {
    DescriptorSetLayout layout = frame_layout();
    auto allocator = core::vulkan::ResettableDescriptorAllocator::create(device());
    ASSERT_TRUE(allocator.ok());
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        // 70 sets need two pools, 64 from the first and 6 from the second. Without reuse, three
        // rebuilds would leave six pools instead of two.
        for (int i = 0; i < 70; ++i) {
            ASSERT_TRUE(allocator->allocate(layout.handle()).ok()) << rebuild << " " << i;
        }
        // A reset gives all sets back to their pools at once, so handles from the finished round
        // must not be used again. The loop keeps none.
        ASSERT_TRUE(allocator->reset().ok());
    }
    EXPECT_EQ(allocator->pool_count(), 2u);
}

TEST_F(DescriptorGpuTest, StorageWrites) {
    const VkDescriptorSetLayoutBinding bindings[] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
    };
    auto layout = DescriptorSetLayout::create(device(), bindings);
    ASSERT_TRUE(layout.ok());
    auto allocator = DescriptorPoolAllocator::create(device()).value();
    auto set = allocator.allocate(layout->handle());
    ASSERT_TRUE(set.ok());

    auto buffer = core::vulkan::Buffer::create(
        device(), 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    ASSERT_TRUE(buffer.ok());
    // Binding 0 is an array of two, and each element gets one half of the 256 bytes: 0 to 127 and
    // 128 to 255. The second offset must be a multiple of the device's
    // minStorageBufferOffsetAlignment.
    const VkDescriptorBufferInfo halves[] = {{buffer->handle(), 0, 128},
                                             {buffer->handle(), 128, 128}};
    core::vulkan::write_buffer_descriptor(*set, *device(), 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                          halves);
    // Writes to binding 0 a second time. Replacing a descriptor is allowed as long as no pending
    // command buffer uses the set.
    core::vulkan::write_storage_buffer(*set, *device(), 0, *buffer);

    // A storage image is read and written without a sampler, so only the view is needed for the
    // write below.
    auto image = core::vulkan::create_image(device(), {.format = VK_FORMAT_R8G8B8A8_UNORM,
                                                       .usage = VK_IMAGE_USAGE_STORAGE_BIT,
                                                       .width = 4,
                                                       .height = 4,
                                                       .depth = 1,
                                                       .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
                                                       .mip_levels = 1,
                                                       .samples = VK_SAMPLE_COUNT_1_BIT,
                                                       .with_sampler = false});
    ASSERT_TRUE(image.ok());
    core::vulkan::write_storage_image(*set, *device(), 1, image->view());
    EXPECT_EQ(validation_message_count(), 0);
}

}  // namespace
