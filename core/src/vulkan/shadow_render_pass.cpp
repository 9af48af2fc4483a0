/*
 * Creates a render pass with one depth attachment and no color output. Depth is cleared on load,
 * stored at the end and left in a layout that shaders can sample. Subpass dependencies order the
 * depth work against commands outside the pass.
 */
#include "vulkan/shadow_render_pass.h"

#include <array>

namespace core::vulkan {

util::Result<RenderPassHandle> create_shadow_render_pass(std::shared_ptr<Device> device,
                                                         VkFormat depth_format) {
    VkAttachmentDescription depth{};
    depth.format = depth_format;
    depth.samples = VK_SAMPLE_COUNT_1_BIT;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // The depth must survive the pass, because sampling it afterwards is its purpose; stencil
    // contents are not kept.
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    depth.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // UNDEFINED accepts the map in whatever layout it was left, both on first use and on reuse. It
    // allows the old contents to be lost, which is fine because the load clears them.
    depth.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    depth.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

    // Index 0 refers to the single entry of pAttachments. The map is in this layout only during
    // the subpass; the pass itself performs the moves into and out of it.
    const VkAttachmentReference depth_ref{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 0;
    subpass.pDepthStencilAttachment = &depth_ref;

    // Depth can be written before or after the fragment shader runs, so both test stages are
    // named.
    constexpr VkPipelineStageFlags kDepthTests =
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    std::array<VkSubpassDependency, 2> dependencies{};
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    dependencies[0].dstStageMask = kDepthTests;
    dependencies[0].srcAccessMask = 0;
    dependencies[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // The scene's draws sample the map right after the pass: its depth writes (and the move to
    // SHADER_READ_ONLY_OPTIMAL) must land before their fragment shaders read it.
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = kDepthTests;
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependencies[1].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependencies[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT;

    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &depth;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = static_cast<uint32_t>(dependencies.size());
    // The create info points at locals above, which must live until vkCreateRenderPass returns.
    info.pDependencies = dependencies.data();

    VkRenderPass pass = VK_NULL_HANDLE;
    const VkResult result =
        device->fns().vkCreateRenderPass(device->handle(), &info, nullptr, &pass);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return RenderPassHandle(std::move(device), pass);
}

}  // namespace core::vulkan
