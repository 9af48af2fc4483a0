#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/device.h"
#include "vulkan/owned_handle.h"
#include "vulkan/texture.h"

#include <cstdint>
#include <memory>
#include <string>

namespace core::vulkan {

using RenderPassHandle = OwnedHandle<VkRenderPass, &DeviceFunctions::vkDestroyRenderPass>;
using FramebufferHandle = OwnedHandle<VkFramebuffer, &DeviceFunctions::vkDestroyFramebuffer>;
using SamplerHandle = OwnedHandle<VkSampler, &DeviceFunctions::vkDestroySampler>;

// A scene's square shadow depth map with its framebuffer on the shadow pass and its
// comparison sampler.
//
// Release order: the sampler, the framebuffer, then the depth texture.
class ShadowMapTarget {
  public:
    // A size the device cannot make (see check_shadow_map_size) is an error before any Vulkan
    // call.
    static util::Result<ShadowMapTarget> create(std::shared_ptr<Device> device,
                                                VkRenderPass shadow_pass, std::uint32_t size,
                                                VkFormat depth_format, std::string name);

    ShadowMapTarget(ShadowMapTarget&&) noexcept = default;
    ShadowMapTarget& operator=(ShadowMapTarget&& other) noexcept;
    ShadowMapTarget(const ShadowMapTarget&) = delete;
    ShadowMapTarget& operator=(const ShadowMapTarget&) = delete;
    ~ShadowMapTarget() { destroy(); }

    // Destroys the sampler and the framebuffer; the texture goes with the record.
    void destroy() noexcept;

    const Texture& depth() const { return depth_; }
    const std::string& name() const { return name_; }
    VkSampler sampler() const { return sampler_.handle(); }
    VkFramebuffer framebuffer() const { return framebuffer_.handle(); }
    std::uint32_t size() const { return size_; }

  private:
    ShadowMapTarget(Texture depth, std::string name, SamplerHandle sampler,
                    FramebufferHandle framebuffer, std::uint32_t size)
        : depth_(std::move(depth)),
          name_(std::move(name)),
          sampler_(std::move(sampler)),
          framebuffer_(std::move(framebuffer)),
          size_(size) {}

    Texture depth_;
    std::string name_;
    SamplerHandle sampler_;
    FramebufferHandle framebuffer_;
    std::uint32_t size_ = 0;
};

// Success when a square depth map of `size` pixels can be made and rendered on this device:
// at least 1 and within maxImageDimension2D and the framebuffer width and height limits.
util::Result<void> check_shadow_map_size(const Device& device, std::uint32_t size);

}  // namespace core::vulkan
