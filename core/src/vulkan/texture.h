#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/command_pool.h"
#include "vulkan/device.h"
#include "vulkan/image_desc.h"
#include "vulkan/queue.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace core::vulkan {

// A 2D image in device-local memory with a view over all its mip levels, and on request a
// sampler and (for a mipmapped STORAGE image) a view of level 0 for compute writes.
// Move-only; share it through a std::shared_ptr.
//
// Release order: sampler, storage view, view, image, memory, then the device reference.
//
// The recording operations use one-time command buffers from `pool`, submitted to `queue`
// (of the pool's family) and waited for; they are for set-up work, not per-frame drawing.
class Texture {
  public:
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();

    VkImage image() const { return image_; }
    VkDeviceMemory memory() const { return memory_; }
    VkImageView view() const { return view_; }
    // VK_NULL_HANDLE when the texture has none.
    VkImageView storage_view() const { return storage_view_; }
    VkSampler sampler() const { return sampler_; }
    const ImageDesc& desc() const { return desc_; }
    const Device& device() const { return *device_; }
    const std::shared_ptr<Device>& shared_device() const { return device_; }

    // Fills mip level 0 from tightly packed texels and leaves every level in
    // SHADER_READ_ONLY_OPTIMAL. The byte count must be width × height × depth × the texel size
    // of the format, and the usage must include TRANSFER_DST; anything else is refused before
    // the GPU is touched.
    util::Result<void> upload_pixels(const CommandPool& pool, Queue queue,
                                     std::span<const std::uint8_t> bytes);

    // Mip level 0 as width × height × 4 bytes. The texture must be in
    // SHADER_READ_ONLY_OPTIMAL (and is again afterwards), have 4 bytes per texel and
    // TRANSFER_SRC usage.
    util::Result<std::vector<std::uint8_t>> read_back(const CommandPool& pool, Queue queue) const;

    // Fills levels 1 and up from level 0 by linear blits and leaves every level in
    // SHADER_READ_ONLY_OPTIMAL. A format that cannot be linearly filtered is only
    // transitioned, with a warning. Needs a graphics queue.
    util::Result<void> generate_mipmaps(const CommandPool& pool, Queue queue,
                                        VkImageLayout current_layout);

    // Texture { width: 1, height: 1, format: R8G8B8A8_UNORM }
    std::string debug_text() const;

  private:
    friend util::Result<Texture> create_image(std::shared_ptr<Device> device,
                                              const ImageDesc& desc);
    Texture(std::shared_ptr<Device> device, const ImageDesc& desc)
        : device_(std::move(device)), desc_(desc) {}
    void release() noexcept;

    std::shared_ptr<Device> device_;
    VkImage image_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    VkImageView view_ = VK_NULL_HANDLE;
    VkImageView storage_view_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    ImageDesc desc_;
};

// Makes the image, its memory, views and sampler as `desc` asks. Width, height and depth must
// be at least 1.
util::Result<Texture> create_image(std::shared_ptr<Device> device, const ImageDesc& desc);

// The 1 × 1 transparent-black R8G8B8A8_UNORM texture with a sampler that stands in wherever a
// texture is missing.
util::Result<Texture> create_default_texture(std::shared_ptr<Device> device,
                                             const CommandPool& pool, Queue queue);

// A one-level texture filled with `pixels` (exactly its texels), sampled as a lookup table:
// scenes read these as noise and hash tables, texel by texel, where anisotropic filtering would
// blend neighbouring texels into each lookup.
util::Result<Texture> create_lookup_texture(std::shared_ptr<Device> device, const CommandPool& pool,
                                            Queue queue, VkFormat format, std::uint32_t width,
                                            std::uint32_t height,
                                            std::span<const std::uint8_t> pixels);

// Records and submits one layout change of the whole texture (see image_layout.h for the
// supported pairs; any other stops the calling thread).
util::Result<void> transition_image_layout(const Texture& texture, const CommandPool& pool,
                                           Queue queue, VkImageLayout old_layout,
                                           VkImageLayout new_layout);

}  // namespace core::vulkan
