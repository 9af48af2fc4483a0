/*
 * Checks the main render pass as plain data, without a device: its attachments, the references to
 * them and the dependency on work before the pass. The sample count decides the shape. One sample
 * gives colour and depth, while more samples add a single-sampled image that the colour is
 * resolved into.
 */
#include "vulkan/render_pass.h"

#include <gtest/gtest.h>

namespace {

using core::vulkan::main_render_pass_layout;

TEST(MainRenderPassLayout, SingleSampledHasColourAndDepthOnly) {
    auto layout = main_render_pass_layout(VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_D32_SFLOAT,
                                          VK_SAMPLE_COUNT_1_BIT);
    ASSERT_EQ(layout.attachments.size(), 2u);
    EXPECT_FALSE(layout.resolve);
    const VkAttachmentDescription& color = layout.attachments[0];
    EXPECT_EQ(color.format, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_EQ(color.loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
    EXPECT_EQ(color.storeOp, VK_ATTACHMENT_STORE_OP_STORE);
    EXPECT_EQ(color.finalLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    const VkAttachmentDescription& depth = layout.attachments[1];
    EXPECT_EQ(depth.format, VK_FORMAT_D32_SFLOAT);
    // Depth is needed only inside the pass, so its contents are undefined afterwards. Colour is
    // stored for later use.
    EXPECT_EQ(depth.storeOp, VK_ATTACHMENT_STORE_OP_DONT_CARE);
    EXPECT_EQ(depth.finalLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    // References are indices into attachments, so a framebuffer for this pass must list its views
    // in the same order.
    EXPECT_EQ(layout.color.attachment, 0u);
    EXPECT_EQ(layout.depth.attachment, 1u);

    // The dependency waits for earlier work outside the pass in the same stages it then blocks.
    // Its empty source access mask names no earlier writes to make available.
    EXPECT_EQ(layout.dependency.srcSubpass, VK_SUBPASS_EXTERNAL);
    EXPECT_EQ(layout.dependency.dstSubpass, 0u);
    EXPECT_EQ(layout.dependency.srcStageMask, 0x700u);
    EXPECT_EQ(layout.dependency.dstStageMask, 0x700u);
    EXPECT_EQ(layout.dependency.srcAccessMask, 0u);
    EXPECT_EQ(layout.dependency.dstAccessMask, 0x500u);
}

TEST(MainRenderPassLayout, MultisampledResolvesIntoAThirdAttachment) {
    auto layout = main_render_pass_layout(VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_D24_UNORM_S8_UINT,
                                          VK_SAMPLE_COUNT_4_BIT);
    ASSERT_EQ(layout.attachments.size(), 3u);
    EXPECT_EQ(layout.attachments[0].samples, VK_SAMPLE_COUNT_4_BIT);
    // The multisampled colour can be dropped because the resolve has already written the result to
    // attachment 2. That one needs no load, since the resolve overwrites it.
    EXPECT_EQ(layout.attachments[0].storeOp, VK_ATTACHMENT_STORE_OP_DONT_CARE);
    EXPECT_EQ(layout.attachments[1].samples, VK_SAMPLE_COUNT_4_BIT);
    const VkAttachmentDescription& resolve = layout.attachments[2];
    EXPECT_EQ(resolve.samples, VK_SAMPLE_COUNT_1_BIT);
    EXPECT_EQ(resolve.loadOp, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
    EXPECT_EQ(resolve.storeOp, VK_ATTACHMENT_STORE_OP_STORE);
    EXPECT_EQ(resolve.finalLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    ASSERT_TRUE(layout.resolve);
    EXPECT_EQ(layout.resolve->attachment, 2u);
}

}  // namespace
