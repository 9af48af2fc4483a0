/*
 * Builds the framebuffers of a render pass. create_framebuffers walks the target views and asks
 * framebuffer_attachments for the view list of each index, so entry i of the result belongs to
 * target view i; no target views give an empty, successful result.
 */
#include "vulkan/framebuffer.h"

#include "util/saturating.h"

#include <utility>

namespace core::vulkan {

std::vector<VkImageView> framebuffer_attachments(std::size_t index,
                                                 std::span<const VkImageView> target_views,
                                                 std::span<const VkImageView> depth_views,
                                                 std::span<const VkImageView> multisample_views) {
    // An empty multisample span selects the two-attachment form. The order must match the render
    // pass's attachment numbering, and index must lie within the spans used.
    if (!multisample_views.empty()) {
        return {multisample_views[index], depth_views[index], target_views[index]};
    }
    return {target_views[index], depth_views[index]};
}

util::Result<std::vector<Framebuffer>> create_framebuffers(
    const std::shared_ptr<Device>& device, VkRenderPass render_pass, const ViewRect& rect,
    std::span<const VkImageView> target_views, std::span<const VkImageView> depth_views,
    std::span<const VkImageView> multisample_views) {
    // Elements 2 and 3 are the width and height; the rectangle's position plays no part.
    const uint32_t width = util::saturating_cast<uint32_t>(rect[2]);
    const uint32_t height = util::saturating_cast<uint32_t>(rect[3]);
    std::vector<Framebuffer> framebuffers;
    framebuffers.reserve(target_views.size());
    for (std::size_t i = 0; i < target_views.size(); ++i) {
        // Kept in a named local because info.pAttachments points into it until vkCreateFramebuffer
        // returns.
        const std::vector<VkImageView> attachments =
            framebuffer_attachments(i, target_views, depth_views, multisample_views);
        VkFramebufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        info.renderPass = render_pass;
        info.attachmentCount = static_cast<uint32_t>(attachments.size());
        info.pAttachments = attachments.data();
        info.width = width;
        info.height = height;
        info.layers = 1;
        VkFramebuffer handle = VK_NULL_HANDLE;
        VkResult result =
            device->fns().vkCreateFramebuffer(device->handle(), &info, nullptr, &handle);
        if (result != VK_SUCCESS) {
            // Moving each one into a local that dies at the end of the pass releases them one at a
            // time, in the order they were made.
            for (Framebuffer& made : framebuffers) {
                Framebuffer released = std::move(made);
            }
            return util::Error::vk(result);
        }
        framebuffers.emplace_back(device, handle);
    }
    return framebuffers;
}

}  // namespace core::vulkan
