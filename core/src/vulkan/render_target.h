#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/device.h"
#include "vulkan/framebuffer.h"
#include "vulkan/texture.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace core::vulkan {

// What a RenderTarget is made of.
struct RenderTargetFormat {
    VkRenderPass render_pass = VK_NULL_HANDLE;  // the main pass
    VkFormat color_format = VK_FORMAT_UNDEFINED;
    VkFormat depth_format = VK_FORMAT_UNDEFINED;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
};

// One preview's own picture: the main pass draws into it, and the frame then copies parts of
// `color` into its colour target. Move-only.
//
// Release order: the framebuffer, the colour, depth and multisample textures.
class RenderTarget {
  public:
    // Colour (transfer source, one sample), depth and, for several samples, a multisample
    // colour texture, then the framebuffer, in that order. On a failure what was made is
    // released and the error returned.
    static util::Result<RenderTarget> create(const std::shared_ptr<Device>& device,
                                             const RenderTargetFormat& format, std::uint32_t width,
                                             std::uint32_t height);

    RenderTarget(RenderTarget&& other) noexcept = default;
    RenderTarget& operator=(RenderTarget&& other) noexcept;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
    ~RenderTarget() { release(); }

    const Texture& color() const { return *color_; }
    VkFramebuffer framebuffer() const { return framebuffer_->handle(); }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // The layout the recorded commands last left `color` in (UNDEFINED, COLOR_ATTACHMENT or
    // TRANSFER_SRC).
    VkImageLayout color_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Frames drawn in a row while ready, up to 255.
    std::uint8_t render_count = 0;

  private:
    RenderTarget() = default;
    void release() noexcept;

    std::optional<Framebuffer> framebuffer_;
    std::optional<Texture> color_;
    std::optional<Texture> depth_;
    std::optional<Texture> multisample_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

// A target waiting in the pool since frame `retired_at`.
struct PooledRenderTarget {
    std::uint64_t retired_at = 0;
    RenderTarget target;
};

}  // namespace core::vulkan
