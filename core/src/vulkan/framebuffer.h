#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/owned_handle.h"
#include "vulkan/swapchain.h"

#include <memory>
#include <span>
#include <vector>

namespace core::vulkan {

// One framebuffer of a render pass; destroyed when released, before its device reference.
class Framebuffer {
  public:
    Framebuffer(std::shared_ptr<Device> device, VkFramebuffer handle)
        : framebuffer_(std::move(device), handle) {}

    VkFramebuffer handle() const { return framebuffer_.handle(); }
    const Device& device() const { return framebuffer_.device(); }

  private:
    OwnedHandle<VkFramebuffer, &DeviceFunctions::vkDestroyFramebuffer> framebuffer_;
};

// The attachments of framebuffer `index`, in the main pass's order: (multisample, depth,
// target) when multisample views are given, else (target, depth).
std::vector<VkImageView> framebuffer_attachments(std::size_t index,
                                                 std::span<const VkImageView> target_views,
                                                 std::span<const VkImageView> depth_views,
                                                 std::span<const VkImageView> multisample_views);

// One framebuffer per target view, in order, at the rectangle's size (saturating) with one
// layer. The caller gives at least as many depth (and multisample, when any) views as target
// views. On a failure the ones already made are destroyed and the code is returned.
util::Result<std::vector<Framebuffer>> create_framebuffers(
    const std::shared_ptr<Device>& device, VkRenderPass render_pass, const ViewRect& rect,
    std::span<const VkImageView> target_views, std::span<const VkImageView> depth_views,
    std::span<const VkImageView> multisample_views);

}  // namespace core::vulkan
