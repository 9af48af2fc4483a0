#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/owned_handle.h"

#include <memory>
#include <optional>
#include <vector>

namespace core::vulkan {

// The main pass as data: colour (0), depth (1) and, when multisampled, the resolve target
// (2); one subpass; one dependency from outside the pass.
struct MainRenderPassLayout {
    std::vector<VkAttachmentDescription> attachments;
    VkAttachmentReference color{};
    VkAttachmentReference depth{};
    std::optional<VkAttachmentReference> resolve;
    VkSubpassDependency dependency{};
};

MainRenderPassLayout main_render_pass_layout(VkFormat color_format, VkFormat depth_format,
                                             VkSampleCountFlagBits samples);

// The main render pass. The colour result stays in COLOR_ATTACHMENT_OPTIMAL: the frame copies
// it into the swapchain image afterwards.
class RenderPass {
  public:
    // The depth format comes from pick_depth_format.
    static util::Result<RenderPass> create(std::shared_ptr<Device> device, VkFormat color_format,
                                           VkSampleCountFlagBits samples);

    VkRenderPass handle() const { return pass_.handle(); }
    VkFormat depth_format() const { return depth_format_; }
    const Device& device() const { return pass_.device(); }

  private:
    RenderPass(OwnedHandle<VkRenderPass, &DeviceFunctions::vkDestroyRenderPass> pass,
               VkFormat depth_format)
        : pass_(std::move(pass)), depth_format_(depth_format) {}

    OwnedHandle<VkRenderPass, &DeviceFunctions::vkDestroyRenderPass> pass_;
    VkFormat depth_format_;
};

}  // namespace core::vulkan
