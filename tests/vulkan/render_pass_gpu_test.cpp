/*
 * Creates render passes, command buffers and a command pool on a real Vulkan device supplied by
 * the fixture. Results are checked with ASSERT before they are used, so a failed creation ends the
 * test instead of reading a missing value.
 */
#include "support/vulkan_fixture.h"

#include "vulkan/command_buffer.h"
#include "vulkan/depth_format.h"
#include "vulkan/render_pass.h"

#include <gtest/gtest.h>

namespace {

using core::vulkan::RenderPass;

class RenderPassGpuTest : public korvel_test::VulkanFixture {};

TEST_F(RenderPassGpuTest, MainPassSingleAndMultisampled) {
    const VkFormat depth = core::vulkan::pick_depth_format(*device());
    EXPECT_EQ(depth, VK_FORMAT_D32_SFLOAT);  // lavapipe samples D32_SFLOAT

    // Both sample counts must give a pass with the same depth format that was picked above.
    for (VkSampleCountFlagBits samples : {VK_SAMPLE_COUNT_1_BIT, VK_SAMPLE_COUNT_4_BIT}) {
        auto pass = RenderPass::create(device(), VK_FORMAT_B8G8R8A8_SRGB, samples);
        ASSERT_TRUE(pass.ok()) << pass.error().name();
        EXPECT_NE(pass->handle(), VK_NULL_HANDLE);
        EXPECT_EQ(pass->depth_format(), depth);
    }
    // A call can succeed and still break a Vulkan rule, so the validation messages are counted as
    // well.
    EXPECT_EQ(validation_message_count(), 0);
}

TEST_F(RenderPassGpuTest, CommandBuffersRecordOnce) {
    auto buffers = core::vulkan::allocate_command_buffers(command_pool(), 3);
    ASSERT_TRUE(buffers.ok());
    ASSERT_EQ(buffers->size(), 3u);
    for (const auto& commands : *buffers) {
        ASSERT_TRUE(commands.begin_one_time().ok());
        ASSERT_TRUE(commands.end().ok());
    }
    // Vulkan itself requires a count above zero, but this function accepts zero and returns an
    // empty list.
    auto none = core::vulkan::allocate_command_buffers(command_pool(), 0);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    auto compute_pool = core::vulkan::CommandPool::create(device(), gpu().compute.family_index);
    ASSERT_TRUE(compute_pool.ok());
    EXPECT_EQ(compute_pool->queue_family_index(), gpu().compute.family_index);
}

}  // namespace
