/*
 * Builds a square depth texture that a shadow pass renders into and that shaders later sample with
 * a depth comparison. Creation goes from the size check to the image, the framebuffer on the
 * image's view and the sampler, and each finished piece gets an owner at once so that a later
 * failure releases it. The framebuffer refers to the texture's view, which is why release and
 * assignment let the framebuffer go before the texture.
 */
#include "vulkan/shadow_map_target.h"

#include <fmt/format.h>

#include <algorithm>

namespace core::vulkan {

util::Result<void> check_shadow_map_size(const Device& device, std::uint32_t size) {
    const VkPhysicalDeviceLimits& limits = device.caps().properties.limits;
    // The map is both an image and a framebuffer, so the smallest limit wins: with 16384, 16384
    // and 8192, a size of 8192 passes and 8193 is refused.
    const std::uint32_t largest = std::min(
        {limits.maxImageDimension2D, limits.maxFramebufferWidth, limits.maxFramebufferHeight});
    if (size == 0 || size > largest) {
        return util::Error::text(
            fmt::format("shadow map size {} is outside 1..{} on this device", size, largest));
    }
    return util::Ok();
}

util::Result<ShadowMapTarget> ShadowMapTarget::create(std::shared_ptr<Device> device,
                                                      VkRenderPass shadow_pass, std::uint32_t size,
                                                      VkFormat depth_format, std::string name) {
    KTRY(check_shadow_map_size(*device, size));
    // The image is written as a depth attachment and then read in shaders, so it needs both
    // usages. It gets no sampler of its own because the comparison sampler is made below.
    const ImageDesc desc{
        .format = depth_format,
        .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
        .width = size,
        .height = size,
        .depth = 1,
        .aspect = VK_IMAGE_ASPECT_DEPTH_BIT,
        .mip_levels = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .with_sampler = false,
    };
    // The texture is released by its destructor on every failure below.
    KTRY_ASSIGN(auto depth, create_image(device, desc));
    const DeviceFunctions& fns = device->fns();

    // The named local gives pAttachments an address that stays valid through vkCreateFramebuffer.
    const VkImageView view = depth.view();
    VkFramebufferCreateInfo fb_info{};
    fb_info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb_info.renderPass = shadow_pass;
    fb_info.attachmentCount = 1;
    fb_info.pAttachments = &view;
    fb_info.width = size;
    fb_info.height = size;
    fb_info.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkResult result = fns.vkCreateFramebuffer(device->handle(), &fb_info, nullptr, &framebuffer);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    // Takes a copy of the device pointer, since the sampler still needs the device below.
    FramebufferHandle owned_framebuffer(device, framebuffer);

    VkSamplerCreateInfo sampler_info{};
    sampler_info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sampler_info.magFilter = VK_FILTER_LINEAR;
    sampler_info.minFilter = VK_FILTER_LINEAR;
    sampler_info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    // Outside the map counts as lit.
    sampler_info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    sampler_info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    sampler_info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    sampler_info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    sampler_info.anisotropyEnable = VK_FALSE;
    sampler_info.maxAnisotropy = 1.0f;
    // A lookup returns the result of "reference <= stored depth" instead of the depth: 0.4 against
    // a stored 0.6 gives 1 (lit), 0.7 gives 0 (shadowed). The white border acts as a stored depth
    // of 1.0, which references up to 1.0 pass.
    sampler_info.compareEnable = VK_TRUE;
    sampler_info.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    sampler_info.minLod = 0.0f;
    sampler_info.maxLod = 0.0f;
    sampler_info.unnormalizedCoordinates = VK_FALSE;
    VkSampler sampler = VK_NULL_HANDLE;
    result = fns.vkCreateSampler(device->handle(), &sampler_info, nullptr, &sampler);
    if (result != VK_SUCCESS) {
        // The framebuffer goes first, then the texture, as in the record's own release.
        owned_framebuffer.reset();
        return util::Error::vk(result);
    }
    SamplerHandle owned_sampler(std::move(device), sampler);

    return ShadowMapTarget(std::move(depth), std::move(name), std::move(owned_sampler),
                           std::move(owned_framebuffer), size);
}

ShadowMapTarget& ShadowMapTarget::operator=(ShadowMapTarget&& other) noexcept {
    if (this != &other) {
        // The old framebuffer has to go first: moving into depth_ replaces the old texture, whose
        // view that framebuffer still uses.
        destroy();
        depth_ = std::move(other.depth_);
        name_ = std::move(other.name_);
        sampler_ = std::move(other.sampler_);
        framebuffer_ = std::move(other.framebuffer_);
        size_ = other.size_;
    }
    return *this;
}

void ShadowMapTarget::destroy() noexcept {
    // The destructor runs this again after an explicit destroy() or a move, so both resets must
    // accept an empty handle.
    sampler_.reset();
    framebuffer_.reset();
}

}  // namespace core::vulkan
