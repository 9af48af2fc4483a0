/*
 * Creates 2D images on the GPU, moves the texels of mip level 0 in and out through host-visible
 * staging buffers, and derives the smaller levels by blits. create_image makes the Vulkan handles
 * one at a time inside a Texture, and upload_pixels, read_back and generate_mipmaps then work from
 * the ImageDesc stored there. No field records the current image layout, so callers must keep
 * track of it. A new image starts with undefined contents, so an upload or a transition has to
 * come before it is sampled.
 */
#include "vulkan/texture.h"

#include "util/log.h"
#include "vulkan/buffer.h"
#include "vulkan/format_info.h"
#include "vulkan/image_layout.h"
#include "vulkan/memory_type.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/sampler_settings.h"
#include "vulkan/vk_enum_names.h"

#include <fmt/format.h>

#include <utility>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::texture";
// Staging buffers need both flags: visible so that the CPU can map the memory, coherent so that
// mapped writes need no explicit flush before the GPU reads them.
constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Shared by the full view and the storage view, which differ only in `levels`. The range starts at
// mip level 0 and covers a single array layer, matching the arrayLayers of 1 in create_image.
VkImageViewCreateInfo view_info(VkImage image, const ImageDesc& desc, uint32_t levels) {
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = desc.format;
    info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                       VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
    info.subresourceRange = {desc.aspect, 0, levels, 0, 1};
    return info;
}

// Serves both directions, since a VkBufferImageCopy describes buffer-to-image and image-to-buffer
// copies alike. Its tight packing has to agree with level0_bytes, which sizes the staging buffers.
VkBufferImageCopy level0_copy(const ImageDesc& desc) {
    VkBufferImageCopy region{};
    region.bufferOffset = 0;
    region.bufferRowLength = 0;  // tightly packed
    region.bufferImageHeight = 0;
    region.imageSubresource = {desc.aspect, 0, 0, 1};
    region.imageOffset = {0, 0, 0};
    region.imageExtent = {desc.width, desc.height, desc.depth};
    return region;
}

// The size of mip level 0 as a tightly packed copy, or nothing for a format without a known
// texel size.
std::optional<VkDeviceSize> level0_bytes(const ImageDesc& desc) {
    const std::optional<uint32_t> texel = texel_size(desc.format);
    if (!texel) {
        return std::nullopt;
    }
    // The first factor is widened to 64 bits so that the whole product is computed in 64 bits. A
    // 65536 x 65536 image with 4-byte texels needs 17179869184 bytes, which would wrap to 0 in 32
    // bits.
    return VkDeviceSize{desc.width} * desc.height * desc.depth * *texel;
}

// Unlike transition_image_layout, which changes the whole texture, this takes a level range, so
// generate_mipmaps can hold neighbouring levels in different layouts within one command buffer.
// The ignored queue families mean that no ownership transfer takes place.
VkImageMemoryBarrier image_barrier(VkImage image, const ImageDesc& desc, uint32_t base_level,
                                   uint32_t levels, VkImageLayout from, VkImageLayout to,
                                   VkAccessFlags src_access, VkAccessFlags dst_access) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = src_access;
    barrier.dstAccessMask = dst_access;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {desc.aspect, base_level, levels, 0, 1};
    return barrier;
}

}  // namespace

util::Result<Texture> create_image(std::shared_ptr<Device> device, const ImageDesc& desc) {
    // Vulkan does not allow a zero extent, so it is refused here before any handle exists.
    if (desc.width == 0 || desc.height == 0 || desc.depth == 0) {
        return util::Error::text(
            fmt::format("Image size {}x{}x{} has no texels", desc.width, desc.height, desc.depth));
    }
    const DeviceFunctions& fns = device->fns();
    const VkDevice vk_device = device->handle();
    // Whatever is made so far is released by the texture's destructor on failure.
    Texture texture(device, desc);

    VkImageCreateInfo image{};
    image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = desc.format;
    image.extent = {desc.width, desc.height, desc.depth};
    image.mipLevels = desc.mip_levels;
    image.arrayLayers = 1;
    image.samples = desc.samples;
    image.tiling = VK_IMAGE_TILING_OPTIMAL;
    image.usage = desc.usage;
    image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The image is left in this layout on return. The first transition must therefore name
    // UNDEFINED as its old layout, as upload_pixels does.
    image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult result = fns.vkCreateImage(vk_device, &image, nullptr, &texture.image_);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }

    VkMemoryRequirements needs{};
    fns.vkGetImageMemoryRequirements(vk_device, texture.image_, &needs);
    // memoryTypeBits has one bit for each memory type this image may live in, so the type has to
    // satisfy both that mask and the device-local flag.
    KTRY_ASSIGN(auto type, find_memory_type(device->caps().memory_properties, needs.memoryTypeBits,
                                            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = needs.size;
    alloc.memoryTypeIndex = type;
    result = fns.vkAllocateMemory(vk_device, &alloc, nullptr, &texture.memory_);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    // Memory must be bound before the view is created, because Vulkan requires a non-sparse image
    // to have its memory by then.
    result = fns.vkBindImageMemory(vk_device, texture.image_, texture.memory_, 0);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }

    VkImageViewCreateInfo view = view_info(texture.image_, desc, desc.mip_levels);
    result = fns.vkCreateImageView(vk_device, &view, nullptr, &texture.view_);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    // With a single level, view_ already covers just level 0, so no second view is made and
    // storage_view_ stays null. A STORAGE image with 3 levels gets view_ over levels 0 to 2 and
    // storage_view_ over level 0.
    if (desc.mip_levels >= 2 && (desc.usage & VK_IMAGE_USAGE_STORAGE_BIT) != 0) {
        VkImageViewCreateInfo storage = view_info(texture.image_, desc, 1);
        result = fns.vkCreateImageView(vk_device, &storage, nullptr, &texture.storage_view_);
        if (result != VK_SUCCESS) {
            return util::Error::vk(result);
        }
    }
    if (desc.with_sampler) {
        const DeviceCaps& caps = device->caps();
        // Anisotropy needs both the request in `desc` and the feature enabled on the device;
        // Vulkan forbids an anisotropic sampler without the feature. The device limit is handed
        // over along with that decision.
        const VkSamplerCreateInfo sampler = texture_sampler_info(
            desc.mip_levels,
            sampler_anisotropy(
                desc.anisotropic && caps.enabled_features.samplerAnisotropy == VK_TRUE,
                caps.properties.limits.maxSamplerAnisotropy));
        result = fns.vkCreateSampler(vk_device, &sampler, nullptr, &texture.sampler_);
        if (result != VK_SUCCESS) {
            return util::Error::vk(result);
        }
    }
    return texture;
}

// Each handle is exchanged for null so that only one object ever destroys it. The source also
// loses its device, so its destructor does nothing and device() must not be called on it; its
// desc_ stays readable because it is copied.
Texture::Texture(Texture&& other) noexcept
    : device_(std::move(other.device_)),
      image_(std::exchange(other.image_, VK_NULL_HANDLE)),
      memory_(std::exchange(other.memory_, VK_NULL_HANDLE)),
      view_(std::exchange(other.view_, VK_NULL_HANDLE)),
      storage_view_(std::exchange(other.storage_view_, VK_NULL_HANDLE)),
      sampler_(std::exchange(other.sampler_, VK_NULL_HANDLE)),
      desc_(other.desc_) {}

Texture& Texture::operator=(Texture&& other) noexcept {
    // Without this check, self-assignment would release the texture's own handles before taking
    // them over.
    if (this != &other) {
        release();
        device_ = std::move(other.device_);
        image_ = std::exchange(other.image_, VK_NULL_HANDLE);
        memory_ = std::exchange(other.memory_, VK_NULL_HANDLE);
        view_ = std::exchange(other.view_, VK_NULL_HANDLE);
        storage_view_ = std::exchange(other.storage_view_, VK_NULL_HANDLE);
        sampler_ = std::exchange(other.sampler_, VK_NULL_HANDLE);
        desc_ = other.desc_;
    }
    return *this;
}

Texture::~Texture() {
    release();
}

// Shared by the destructor and move assignment. A second call does nothing, since the first leaves
// the device pointer and the handles null. The GPU must have finished with the image by then, as
// nothing here waits for it.
void Texture::release() noexcept {
    // When may_destroy() says no, the Vulkan objects are not destroyed; the handles are just
    // forgotten below. A moved-from texture has no device and skips this block too.
    if (device_ != nullptr && device_->may_destroy()) {
        const DeviceFunctions& fns = device_->fns();
        const VkDevice vk_device = device_->handle();
        if (sampler_ != VK_NULL_HANDLE) {
            fns.vkDestroySampler(vk_device, sampler_, nullptr);
        }
        if (storage_view_ != VK_NULL_HANDLE) {
            fns.vkDestroyImageView(vk_device, storage_view_, nullptr);
        }
        if (view_ != VK_NULL_HANDLE) {
            fns.vkDestroyImageView(vk_device, view_, nullptr);
        }
        if (image_ != VK_NULL_HANDLE) {
            fns.vkDestroyImage(vk_device, image_, nullptr);
        }
        if (memory_ != VK_NULL_HANDLE) {
            fns.vkFreeMemory(vk_device, memory_, nullptr);
        }
    }
    sampler_ = VK_NULL_HANDLE;
    storage_view_ = VK_NULL_HANDLE;
    view_ = VK_NULL_HANDLE;
    image_ = VK_NULL_HANDLE;
    memory_ = VK_NULL_HANDLE;
    // Reset last, because `fns` and the device handle used above come from this device and this
    // may be its final reference.
    device_.reset();
}

util::Result<void> Texture::upload_pixels(const CommandPool& pool, Queue queue,
                                          std::span<const std::uint8_t> bytes) {
    if ((desc_.usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT) == 0) {
        return util::Error::text("Texture upload needs TRANSFER_DST usage");
    }
    const std::optional<VkDeviceSize> expected = level0_bytes(desc_);
    if (!expected) {
        return util::Error::text(
            fmt::format("Cannot upload texels of format {}", format_text(desc_.format)));
    }
    // The size must match exactly, neither short nor long. A 4 x 2 x 1 image in R8G8B8A8_UNORM
    // takes 4 * 2 * 1 * 4 = 32 bytes.
    if (bytes.size() != *expected) {
        return util::Error::text(
            fmt::format("Texture upload of {} bytes, the image holds {}", bytes.size(), *expected));
    }
    KTRY_ASSIGN(auto staging,
                Buffer::create(device_, *expected, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHostMemory));
    if (util::Result<void> written = staging.upload_bytes(bytes); !written.ok()) {
        return util::Error::text(written.error().name());
    }

    // UNDEFINED as the old layout lets the driver discard what the image held, in every level.
    // That suits a full overwrite of level 0, but the other levels have no defined texels until
    // something such as generate_mipmaps fills them.
    KTRY(transition_image_layout(*this, pool, queue, VK_IMAGE_LAYOUT_UNDEFINED,
                                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    const VkBufferImageCopy region = level0_copy(desc_);
    // `staging` has to outlive the copy. It does, because this call waits for the submitted
    // commands before it returns.
    KTRY(run_single_time_commands(pool, queue, [&](const CommandRecorder& commands) {
        commands.copy_buffer_to_image(staging.handle(), image_, region);
    }));
    return transition_image_layout(*this, pool, queue, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

util::Result<std::vector<std::uint8_t>> Texture::read_back(const CommandPool& pool,
                                                           Queue queue) const {
    if ((desc_.usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) == 0) {
        return util::Error::text("Texture read-back needs TRANSFER_SRC usage");
    }
    if (!texel_size(desc_.format)) {
        return util::Error::text(
            fmt::format("Texture read-back of format {}", format_text(desc_.format)));
    }
    // Dereferencing is allowed here because level0_bytes is empty only when texel_size is, and
    // that case has returned above.
    const VkDeviceSize size = *level0_bytes(desc_);
    KTRY_ASSIGN(auto staging,
                Buffer::create(device_, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kHostMemory));

    KTRY(transition_image_layout(*this, pool, queue, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
    const VkBufferImageCopy region = level0_copy(desc_);
    // The result is kept rather than returned at once, so that a failed copy still reaches the
    // transition back to SHADER_READ_ONLY_OPTIMAL.
    util::Result<void> copied =
        run_single_time_commands(pool, queue, [&](const CommandRecorder& commands) {
            commands.copy_image_to_buffer(image_, staging.handle(), region);
        });
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (copied.ok()) {
        copied = staging.read(0, bytes.data(), size);
    }
    // Back to where the caller had it, even when the copy or the map failed.
    util::Result<void> restored =
        transition_image_layout(*this, pool, queue, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The copy's error comes first: when both steps fail, the caller sees the copy or map failure
    // and not the one from the restore.
    if (!copied.ok()) {
        return std::move(copied).error();
    }
    if (!restored.ok()) {
        return std::move(restored).error();
    }
    return bytes;
}

// Halves the image step by step, each level blitted from the one before it, all in one command
// buffer. `current_layout` must be the layout level 0 is really in. On the two early returns it
// must hold for every level, as the whole texture is transitioned from it.
util::Result<void> Texture::generate_mipmaps(const CommandPool& pool, Queue queue,
                                             VkImageLayout current_layout) {
    const VkFormatProperties props = device_->format_properties(desc_.format);
    if ((props.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) == 0) {
        KLOG_WARN(kTarget, "{} cannot be linearly blitted, skipping mip generation",
                  format_text(desc_.format));
        return transition_image_layout(*this, pool, queue, current_layout,
                                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    // Besides having nothing to fill, a single level would give the second barrier below a level
    // count of 0, which Vulkan does not allow.
    if (desc_.mip_levels < 2) {
        return transition_image_layout(*this, pool, queue, current_layout,
                                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }

    return run_single_time_commands(pool, queue, [&](const CommandRecorder& commands) {
        // Level 0 keeps its texels and becomes the first blit source. Levels 1 and up start from
        // UNDEFINED because the blits overwrite them completely, so their old layout does not
        // matter.
        const VkImageMemoryBarrier start[] = {
            image_barrier(image_, desc_, 0, 1, current_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                          VK_ACCESS_TRANSFER_READ_BIT),
            image_barrier(image_, desc_, 1, desc_.mip_levels - 1, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT),
        };
        // The source stage is ALL_COMMANDS because level 0 may have been written by a transfer or
        // by a shader, and the caller passes only the layout.
        commands.barrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, start);

        auto w = static_cast<int32_t>(desc_.width);
        auto h = static_cast<int32_t>(desc_.height);
        for (uint32_t level = 1; level < desc_.mip_levels; ++level) {
            // Integer halving rounds down and stops at 1, as Vulkan sizes its mip levels. A 5 x 3
            // image gives 2 x 1 and then 1 x 1; without the clamp the height of that last level
            // would be 0.
            const int32_t next_w = std::max(1, w / 2);
            const int32_t next_h = std::max(1, h / 2);
            VkImageBlit blit{};
            blit.srcSubresource = {desc_.aspect, level - 1, 0, 1};
            blit.srcOffsets[0] = {0, 0, 0};
            blit.srcOffsets[1] = {w, h, 1};
            blit.dstSubresource = {desc_.aspect, level, 0, 1};
            blit.dstOffsets[0] = {0, 0, 0};
            blit.dstOffsets[1] = {next_w, next_h, 1};
            commands.blit(image_, image_, blit, VK_FILTER_LINEAR);
            // The next blit reads the level just written, so its write has to finish and become
            // visible first. The last level is moved as well, though no blit reads it, so that the
            // final barrier finds every level in TRANSFER_SRC_OPTIMAL.
            commands.barrier(
                VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                image_barrier(image_, desc_, level, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                              VK_ACCESS_TRANSFER_READ_BIT));
            w = next_w;
            h = next_h;
        }

        commands.barrier(
            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
            image_barrier(image_, desc_, 0, desc_.mip_levels, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                          VK_ACCESS_SHADER_READ_BIT));
    });
}

std::string Texture::debug_text() const {
    return fmt::format("Texture {{ width: {}, height: {}, format: {} }}", desc_.width, desc_.height,
                       format_text(desc_.format));
}

util::Result<Texture> create_default_texture(std::shared_ptr<Device> device,
                                             const CommandPool& pool, Queue queue) {
    const ImageDesc desc{
        .format = VK_FORMAT_R8G8B8A8_UNORM,
        .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
        .width = 1,
        .height = 1,
        .depth = 1,
        .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
        .mip_levels = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .with_sampler = true,
    };
    KTRY_ASSIGN(auto texture, create_image(std::move(device), desc));
    // One texel of 4 bytes, exactly the size upload_pixels demands for a 1 x 1 image in this
    // format.
    const std::uint8_t transparent_black[4] = {0, 0, 0, 0};
    KTRY(texture.upload_pixels(pool, queue, transparent_black));
    return texture;
}

util::Result<Texture> create_lookup_texture(std::shared_ptr<Device> device, const CommandPool& pool,
                                            Queue queue, VkFormat format, std::uint32_t width,
                                            std::uint32_t height,
                                            std::span<const std::uint8_t> pixels) {
    const ImageDesc desc{
        .format = format,
        .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
        .width = width,
        .height = height,
        .depth = 1,
        .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
        .mip_levels = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .with_sampler = true,
        .anisotropic = false,
    };
    // The pixels are checked only after the image exists: create_image refuses a zero width or
    // height, then upload_pixels refuses a wrong byte count or a format without a known texel
    // size.
    KTRY_ASSIGN(auto texture, create_image(std::move(device), desc));
    // A failed upload releases the texture with this result.
    KTRY(texture.upload_pixels(pool, queue, pixels));
    return texture;
}

// `old_layout` comes from the caller and is not compared with the texture's real state. Each call
// is a submission of its own, so one upload_pixels makes three: transition, copy, transition.
util::Result<void> transition_image_layout(const Texture& texture, const CommandPool& pool,
                                           Queue queue, VkImageLayout old_layout,
                                           VkImageLayout new_layout) {
    // Checked before anything is recorded, so an unsupported pair leaves no command buffer.
    (void)layout_transition(old_layout, new_layout);
    return run_single_time_commands(pool, queue, [&](const CommandRecorder& commands) {
        commands.transition(texture.image(), texture.desc(), old_layout, new_layout);
    });
}

}  // namespace core::vulkan
