#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/device.h"
#include "vulkan/instance.h"
#include "vulkan/surface.h"
#include "vulkan/texture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace core::vulkan {

// x, y, width, height in pixels; the swapchain reads only the sizes.
using ViewRect = std::array<float, 4>;

// Process-wide: present with FIFO whatever the surface offers. A desktop-host child sets it
// before its engine starts; it is never cleared.
void set_force_fifo(bool force);
bool force_fifo();

// The choices behind a swapchain, as pure functions over what the surface reports.

// B8G8R8A8_SRGB with SRGB_NONLINEAR when offered, else the first pair. An empty list (which
// Vulkan rules out, but a driver may still report) is the error "The surface lists no
// formats".
util::Result<VkSurfaceFormatKHR> choose_surface_format(std::span<const VkSurfaceFormatKHR> formats);
// FIFO when forced; else IMMEDIATE, MAILBOX, FIFO in that order of preference.
VkPresentModeKHR choose_present_mode(std::span<const VkPresentModeKHR> modes, bool force_fifo);
// The minimum + 1, lowered to the maximum when there is one (not 0).
uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& caps);
// OPAQUE, INHERIT, PRE_MULTIPLIED, POST_MULTIPLIED: the first supported; OPAQUE when none is.
VkCompositeAlphaFlagBitsKHR choose_composite_alpha(const VkSurfaceCapabilitiesKHR& caps);
// Whether a pre-transform turns the picture a quarter (ROTATE_90 or ROTATE_270).
bool swaps_width_and_height(VkSurfaceTransformFlagBitsKHR pre_transform);
// The rectangle's width and height as whole pixels (saturating), exchanged for a quarter turn.
VkExtent2D rotated_size(const ViewRect& rect, VkSurfaceTransformFlagBitsKHR pre_transform);
// The viewport's rotated size clamped to the surface's limits; the current extent is not
// consulted. Limits whose minimum exceeds the maximum are an error.
util::Result<VkExtent2D> choose_extent(const VkSurfaceCapabilitiesKHR& caps,
                                       const ViewRect& viewport,
                                       VkSurfaceTransformFlagBitsKHR pre_transform);

// The presentation chain with one view and one colour target texture per image. The main pass
// draws into the colour targets (at the render rectangle's size); the frame copies a target
// into its swapchain image afterwards.
//
// Release order: the image views, the swapchain, the colour targets, then the device
// reference. The images belong to the swapchain.
class Swapchain {
  public:
    // Logs "Swapchain present mode: {}" (core::vulkan::swapchain). Failures of the surface
    // and swapchain calls come back as their codes; a surface without formats, contradictory
    // extent limits, a failed present-mode query and a failed colour target stop the thread.
    static util::Result<Swapchain> create(const Instance& instance, std::shared_ptr<Device> device,
                                          VkPhysicalDevice physical_device, const Surface& surface,
                                          const ViewRect& viewport, const ViewRect& render_rect,
                                          VkSurfaceTransformFlagBitsKHR pre_transform,
                                          VkSwapchainKHR old_swapchain, bool fifo_forced);

    Swapchain(Swapchain&& other) noexcept;
    Swapchain& operator=(Swapchain&& other) noexcept;
    Swapchain(const Swapchain&) = delete;
    Swapchain& operator=(const Swapchain&) = delete;
    ~Swapchain();

    VkSwapchainKHR handle() const { return handle_; }
    const std::vector<VkImage>& images() const { return images_; }
    const std::vector<VkImageView>& image_views() const { return image_views_; }
    const std::vector<Texture>& color_targets() const { return color_targets_; }
    uint32_t image_count() const { return static_cast<uint32_t>(images_.size()); }
    VkSurfaceFormatKHR format() const { return format_; }
    VkExtent2D extent() const { return extent_; }
    VkSurfaceTransformFlagBitsKHR pre_transform() const { return pre_transform_; }
    const std::shared_ptr<Device>& shared_device() const { return device_; }

  private:
    Swapchain(std::shared_ptr<Device> device, VkSwapchainKHR handle, VkSurfaceFormatKHR format,
              VkExtent2D extent, VkSurfaceTransformFlagBitsKHR pre_transform)
        : device_(std::move(device)),
          handle_(handle),
          format_(format),
          extent_(extent),
          pre_transform_(pre_transform) {}
    void release() noexcept;

    std::shared_ptr<Device> device_;
    VkSwapchainKHR handle_ = VK_NULL_HANDLE;
    std::vector<VkImage> images_;
    std::vector<VkImageView> image_views_;
    std::vector<Texture> color_targets_;
    VkSurfaceFormatKHR format_{};
    VkExtent2D extent_{};
    VkSurfaceTransformFlagBitsKHR pre_transform_ = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
};

// One colour target per swapchain image: `format`, TRANSFER_SRC | TRANSFER_DST |
// COLOR_ATTACHMENT, the render rectangle's rotated size, one level and sample, no sampler. A
// failure is the error "Failed to create render target texture: ...".
util::Result<std::vector<Texture>> create_render_target_textures(
    const std::shared_ptr<Device>& device, VkFormat format, std::size_t count,
    const ViewRect& render_rect, VkSurfaceTransformFlagBitsKHR pre_transform);

}  // namespace core::vulkan
