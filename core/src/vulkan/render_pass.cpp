/*
 * Describes the main render pass as plain data, then turns that data into a Vulkan object. The
 * layout function needs no device: the two formats and the sample count decide everything in it.
 * The sample count picks one of two shapes, either colour drawn directly into the kept image, or
 * multisampled colour resolved into a third attachment. RenderPass::create picks the depth format,
 * points the Vulkan structures into the layout and wraps the new handle together with its device.
 */
#include "vulkan/render_pass.h"

#include "vulkan/depth_format.h"

namespace core::vulkan {

MainRenderPassLayout main_render_pass_layout(VkFormat color_format, VkFormat depth_format,
                                             VkSampleCountFlagBits samples) {
    const bool multisampled = samples != VK_SAMPLE_COUNT_1_BIT;
    MainRenderPassLayout layout;

    VkAttachmentDescription color{};
    color.format = color_format;
    color.samples = samples;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // With several samples this image only feeds the resolve, so its contents may be dropped when
    // the pass ends. With one sample it is itself the result and has to be stored.
    color.storeOp = multisampled ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
    color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // UNDEFINED discards what the image held, which the clear would overwrite anyway, so the pass
    // accepts the image in whatever layout it was left.
    color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    color.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    layout.attachments.push_back(color);

    VkAttachmentDescription depth{};
    depth.format = depth_format;
    depth.samples = samples;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // Depth is not kept: its contents are undefined once the pass has ended.
    depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    depth.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    depth.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    layout.attachments.push_back(depth);

    // The numbers are positions in `attachments`, so they depend on the order of the push_back
    // calls. The views of a framebuffer for this pass must follow the same order.
    layout.color = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    layout.depth = {1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};

    if (multisampled) {
        VkAttachmentDescription resolve{};
        resolve.format = color_format;
        resolve.samples = VK_SAMPLE_COUNT_1_BIT;
        // The resolve overwrites the render area, so there is nothing to load or clear first.
        resolve.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        resolve.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        resolve.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        resolve.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        resolve.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        resolve.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        layout.attachments.push_back(resolve);
        layout.resolve = VkAttachmentReference{2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    }

    // Depth is read and written in the early and late fragment tests, colour in the output stage;
    // together these cover the attachment work of the pass.
    constexpr VkPipelineStageFlags kStages = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                             VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                                             VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    layout.dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    layout.dependency.dstSubpass = 0;
    // The same stages on both sides make the depth and colour work of this pass wait for that of
    // earlier commands.
    layout.dependency.srcStageMask = kStages;
    layout.dependency.dstStageMask = kStages;
    layout.dependency.srcAccessMask = 0;
    layout.dependency.dstAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    layout.dependency.dependencyFlags = 0;
    return layout;
}

util::Result<RenderPass> RenderPass::create(std::shared_ptr<Device> device, VkFormat color_format,
                                            VkSampleCountFlagBits samples) {
    const VkFormat depth_format = pick_depth_format(*device);
    const MainRenderPassLayout layout =
        main_render_pass_layout(color_format, depth_format, samples);

    // The subpass and the create info hold pointers into `layout`, which therefore has to stay
    // alive and unchanged until vkCreateRenderPass returns.
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &layout.color;
    // Null tells Vulkan that the subpass resolves nothing, which is the case with one sample.
    subpass.pResolveAttachments = layout.resolve ? &*layout.resolve : nullptr;
    subpass.pDepthStencilAttachment = &layout.depth;

    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = static_cast<uint32_t>(layout.attachments.size());
    info.pAttachments = layout.attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &layout.dependency;

    VkRenderPass pass = VK_NULL_HANDLE;
    VkResult result = device->fns().vkCreateRenderPass(device->handle(), &info, nullptr, &pass);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    // The device moves out only here, after its last use above. The depth format is kept so that
    // depth images can be made to match the pass.
    return RenderPass({std::move(device), pass}, depth_format);
}

}  // namespace core::vulkan
