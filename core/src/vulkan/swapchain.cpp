/*
 * Creates a swapchain together with its image views and one offscreen colour target per image, and
 * tears them down in a fixed order. Swapchain::create asks the surface for its capabilities,
 * formats and present modes, passes them through the choose_ functions, and builds the chain from
 * the answers. The finished object solely owns the swapchain handle and views, so moves empty
 * their source and release() is the one place that destroys them. The process-wide FIFO flag is
 * only stored and reported here: create() acts on its fifo_forced argument, so a caller has to
 * pass the flag on.
 */
#include "vulkan/swapchain.h"

#include "util/log.h"
#include "util/saturating.h"
#include "vulkan/vk_enum_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::swapchain";

// Atomic so that one thread can set it while another reads it without a lock.
std::atomic<bool> g_force_fifo{false};

// Runs a two-call Vulkan enumeration, asking again while the list grew in between.
template <class T, class Query>
util::Result<std::vector<T>> enumerate(Query query) {
    std::vector<T> items;
    VkResult result = VK_INCOMPLETE;
    // Each round asks for the count and then for that many items. If the list grew from 3 to 4 in
    // between, the second call returns VK_INCOMPLETE and the round starts over with the new count.
    while (result == VK_INCOMPLETE) {
        uint32_t count = 0;
        result = query(&count, static_cast<T*>(nullptr));
        if (result != VK_SUCCESS) {
            return util::Error::vk(result);
        }
        items.resize(count);
        result = query(&count, items.data());
        // The second call may deliver fewer items than the first announced, so the vector is
        // trimmed to what was actually written.
        items.resize(count);
    }
    // VK_INCOMPLETE cannot get here, so anything other than success is a real failure of the fill
    // call.
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return items;
}

}  // namespace

void set_force_fifo(bool force) {
    g_force_fifo.store(force);
}

bool force_fifo() {
    return g_force_fifo.load();
}

util::Result<VkSurfaceFormatKHR> choose_surface_format(
    std::span<const VkSurfaceFormatKHR> formats) {
    if (formats.empty()) {
        return util::Error::text("The surface lists no formats");
    }
    for (const VkSurfaceFormatKHR& format : formats) {
        if (format.format == VK_FORMAT_B8G8R8A8_SRGB &&
            format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            return format;
        }
    }
    // The fallback can have any format and colour space, so later code must use the pair the
    // swapchain reports and not assume sRGB.
    return formats.front();
}

VkPresentModeKHR choose_present_mode(std::span<const VkPresentModeKHR> modes, bool fifo_forced) {
    if (fifo_forced) {
        return VK_PRESENT_MODE_FIFO_KHR;
    }
    // The outer loop runs over the preferences, so the order in which the surface lists its modes
    // has no effect: {FIFO, MAILBOX, IMMEDIATE} still gives IMMEDIATE.
    for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
        if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) {
            return wanted;
        }
    }
    // FIFO needs no lookup, here or when forced, because Vulkan requires every surface that can be
    // presented to to support it.
    return VK_PRESENT_MODE_FIFO_KHR;
}

uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& caps) {
    // One image above the minimum lets the application acquire another without waiting on the
    // presentation engine. A minimum of 2 with no maximum gives 3; a minimum and maximum of 3
    // stays at 3.
    uint32_t count = caps.minImageCount + 1;
    if (caps.maxImageCount != 0 && count > caps.maxImageCount) {
        count = caps.maxImageCount;
    }
    return count;
}

VkCompositeAlphaFlagBitsKHR choose_composite_alpha(const VkSurfaceCapabilitiesKHR& caps) {
    for (VkCompositeAlphaFlagBitsKHR mode :
         {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
          VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
        // supportedCompositeAlpha is a bit mask, while the swapchain takes exactly one bit, so the
        // modes are tested one at a time.
        if ((caps.supportedCompositeAlpha & mode) != 0) {
            return mode;
        }
    }
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

bool swaps_width_and_height(VkSurfaceTransformFlagBitsKHR pre_transform) {
    return pre_transform == VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR ||
           pre_transform == VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR;
}

VkExtent2D rotated_size(const ViewRect& rect, VkSurfaceTransformFlagBitsKHR pre_transform) {
    float width = rect[2];
    float height = rect[3];
    // A 1280x720 rectangle becomes 720x1280 under ROTATE_90, and stays as it is under ROTATE_180
    // because a half turn keeps the sides.
    if (swaps_width_and_height(pre_transform)) {
        std::swap(width, height);
    }
    // A plain cast of a float outside the integer's range is undefined behaviour in C++, hence the
    // saturating one.
    return {util::saturating_cast<uint32_t>(width), util::saturating_cast<uint32_t>(height)};
}

util::Result<VkExtent2D> choose_extent(const VkSurfaceCapabilitiesKHR& caps,
                                       const ViewRect& viewport,
                                       VkSurfaceTransformFlagBitsKHR pre_transform) {
    const VkExtent2D& low = caps.minImageExtent;
    const VkExtent2D& high = caps.maxImageExtent;
    // std::clamp is undefined when its lower bound exceeds its upper one, so contradictory limits
    // have to be caught before the clamps below.
    if (low.width > high.width || low.height > high.height) {
        return util::Error::text(
            fmt::format("The surface's minimum extent {}x{} exceeds its maximum {}x{}", low.width,
                        low.height, high.width, high.height));
    }
    // Rotation comes before clamping because the limits apply to the image as created. A 1280x720
    // viewport turned a quarter, with a maximum of 1080x1080, ends as 720x1080.
    VkExtent2D size = rotated_size(viewport, pre_transform);
    return VkExtent2D{std::clamp(size.width, low.width, high.width),
                      std::clamp(size.height, low.height, high.height)};
}

util::Result<std::vector<Texture>> create_render_target_textures(
    const std::shared_ptr<Device>& device, VkFormat format, std::size_t count,
    const ViewRect& render_rect, VkSurfaceTransformFlagBitsKHR pre_transform) {
    // Every target shares this one size and description. It is not clamped to the surface's
    // limits, since these are ordinary images and not swapchain images.
    const VkExtent2D size = rotated_size(render_rect, pre_transform);
    const ImageDesc desc{
        .format = format,
        .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        .width = size.width,
        .height = size.height,
        .depth = 1,
        .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
        .mip_levels = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .with_sampler = false,
    };
    std::vector<Texture> targets;
    targets.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        util::Result<Texture> texture = create_image(device, desc);
        if (!texture.ok()) {
            // Returning here destroys the targets already made along with the vector, so the
            // caller gets either all of them or none.
            return util::Error::text(
                fmt::format("Failed to create render target texture: {}", texture.error()));
        }
        targets.push_back(std::move(texture).value());
    }
    return targets;
}

util::Result<Swapchain> Swapchain::create(const Instance& instance, std::shared_ptr<Device> device,
                                          VkPhysicalDevice physical_device, const Surface& surface,
                                          const ViewRect& viewport, const ViewRect& render_rect,
                                          VkSurfaceTransformFlagBitsKHR pre_transform,
                                          VkSwapchainKHR old_swapchain, bool fifo_forced) {
    const InstanceFunctions& ifn = instance.fns();
    const DeviceFunctions& dfn = device->fns();
    // Entry points of an extension that is not enabled load as null, so this reports missing
    // swapchain support instead of calling through a null pointer.
    if (ifn.vkGetPhysicalDeviceSurfaceCapabilitiesKHR == nullptr ||
        dfn.vkCreateSwapchainKHR == nullptr) {
        return util::Error::vk(VK_ERROR_EXTENSION_NOT_PRESENT);
    }
    const VkSurfaceKHR surface_handle = surface.handle();

    VkSurfaceCapabilitiesKHR caps{};
    if (VkResult r =
            ifn.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, surface_handle, &caps);
        r != VK_SUCCESS) {
        return util::Error::vk(r);
    }

    // The surface is queried anew for each swapchain, as its formats, limits and modes belong to
    // the surface and device pair and the limits can change when a window is resized.
    KTRY_ASSIGN(auto formats,
                enumerate<VkSurfaceFormatKHR>([&](uint32_t* n, VkSurfaceFormatKHR* out) {
                    return ifn.vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface_handle,
                                                                    n, out);
                }));
    KTRY_ASSIGN(const VkSurfaceFormatKHR format, choose_surface_format(formats));
    KTRY_ASSIGN(const VkExtent2D extent, choose_extent(caps, viewport, pre_transform));
    const VkCompositeAlphaFlagBitsKHR alpha = choose_composite_alpha(caps);
    const uint32_t image_count = choose_image_count(caps);

    KTRY_ASSIGN(auto modes, enumerate<VkPresentModeKHR>([&](uint32_t* n, VkPresentModeKHR* out) {
                    return ifn.vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device,
                                                                         surface_handle, n, out);
                }));
    const VkPresentModeKHR present_mode = choose_present_mode(modes, fifo_forced);
    KLOG_INFO(kTarget, "Swapchain present mode: {}", present_mode_text(present_mode));

    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface_handle;
    // This is a lower bound: the driver may create more images, so the real number is known only
    // after the images are listed below.
    info.minImageCount = image_count;
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    // TRANSFER_DST is what allows a colour target to be copied into the image; COLOR_ATTACHMENT
    // allows drawing into it directly through its view.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Declares that the content is already rotated, which is why the extent above was exchanged
    // for a quarter turn. The two must be derived from the same transform.
    info.preTransform = pre_transform;
    info.compositeAlpha = alpha;
    info.presentMode = present_mode;
    // Lets the presentation engine discard pixels hidden by other windows, so the contents of a
    // presented image cannot be relied on afterwards.
    info.clipped = VK_TRUE;
    // Vulkan retires a non-null old swapchain even if this creation fails, but does not destroy
    // it; that remains the job of whoever owns it.
    info.oldSwapchain = old_swapchain;
    VkSwapchainKHR handle = VK_NULL_HANDLE;
    if (VkResult r = dfn.vkCreateSwapchainKHR(device->handle(), &info, nullptr, &handle);
        r != VK_SUCCESS) {
        return util::Error::vk(r);
    }
    // From here the record owns the handle, so an early return releases it.
    Swapchain chain(device, handle, format, extent, pre_transform);

    KTRY_ASSIGN(chain.images_, enumerate<VkImage>([&](uint32_t* n, VkImage* out) {
                    return dfn.vkGetSwapchainImagesKHR(device->handle(), handle, n, out);
                }));

    for (VkImage image : chain.images_) {
        VkImageViewCreateInfo view_info{};
        view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view_info.image = image;
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view_info.format = format.format;
        view_info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                                VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
        // Colour aspect, one mip level from 0 and one layer from 0, in line with the single array
        // layer requested above.
        view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        if (VkResult r = dfn.vkCreateImageView(device->handle(), &view_info, nullptr, &view);
            r != VK_SUCCESS) {
            return util::Error::vk(r);
        }
        // Stored at once, so if a later view fails, the chain's destructor still finds and
        // destroys this one.
        chain.image_views_.push_back(view);
    }

    // The count comes from the images actually obtained, so index i names the same frame in
    // images, views and targets. The size comes from the render rectangle and can therefore differ
    // from the swapchain's extent.
    KTRY_ASSIGN(chain.color_targets_,
                create_render_target_textures(device, format.format, chain.images_.size(),
                                              render_rect, pre_transform));
    return chain;
}

Swapchain::Swapchain(Swapchain&& other) noexcept
    : device_(std::move(other.device_)),
      handle_(std::exchange(other.handle_, VK_NULL_HANDLE)),
      images_(std::move(other.images_)),
      image_views_(std::move(other.image_views_)),
      color_targets_(std::move(other.color_targets_)),
      format_(other.format_),
      extent_(other.extent_),
      pre_transform_(other.pre_transform_) {
    other.images_.clear();
    other.image_views_.clear();
    other.color_targets_.clear();
}

Swapchain& Swapchain::operator=(Swapchain&& other) noexcept {
    // Without this check a self-assignment would release the very swapchain it is meant to keep.
    if (this != &other) {
        // The chain held so far is destroyed right here, so the GPU must have finished with it
        // before a new one is assigned.
        release();
        device_ = std::move(other.device_);
        handle_ = std::exchange(other.handle_, VK_NULL_HANDLE);
        images_ = std::move(other.images_);
        image_views_ = std::move(other.image_views_);
        color_targets_ = std::move(other.color_targets_);
        format_ = other.format_;
        extent_ = other.extent_;
        pre_transform_ = other.pre_transform_;
        other.images_.clear();
        other.image_views_.clear();
        other.color_targets_.clear();
    }
    return *this;
}

Swapchain::~Swapchain() {
    release();
}

void Swapchain::release() noexcept {
    // The device is null after a move or an earlier release, which makes repeated calls harmless.
    // When may_destroy() is false, the Vulkan destroy calls are skipped and the handles are merely
    // forgotten.
    if (device_ != nullptr && device_->may_destroy()) {
        const DeviceFunctions& fns = device_->fns();
        // Views go before the swapchain because they refer to its images. The images get no
        // destroy call, since vkDestroySwapchainKHR frees them.
        for (VkImageView view : image_views_) {
            fns.vkDestroyImageView(device_->handle(), view, nullptr);
        }
        if (handle_ != VK_NULL_HANDLE) {
            fns.vkDestroySwapchainKHR(device_->handle(), handle_, nullptr);
        }
    }
    image_views_.clear();
    handle_ = VK_NULL_HANDLE;
    images_.clear();
    // In order, front to back (clear() gives no order guarantee).
    for (Texture& target : color_targets_) {
        // The local takes over the texture and is destroyed at the end of each pass, which fixes
        // the order; the clear() below then only removes moved-from shells.
        Texture released = std::move(target);
    }
    color_targets_.clear();
    // Dropped last because this may be the final reference, and the device has to outlive
    // everything created from it.
    device_.reset();
}

}  // namespace core::vulkan
