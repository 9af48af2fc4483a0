#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/device.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace core::vulkan {

// A Vulkan buffer with its own host-visible memory (one allocation, bound at offset 0),
// written and read by mapping that memory for each access. Move-only; share it through a
// std::shared_ptr when several owners need it.
//
// Release order: the buffer, its memory, its imported host block (if any), then the device
// reference.
class Buffer {
  public:
    // A buffer of `size` bytes (> 0) in the first memory type with `memory_flags`.
    static util::Result<Buffer> create(std::shared_ptr<Device> device, VkDeviceSize size,
                                       VkBufferUsageFlags usage,
                                       VkMemoryPropertyFlags memory_flags);

    // A buffer whose memory is a zero-filled host block imported with
    // VK_EXT_external_memory_host (the device must have it enabled). The block is aligned to
    // and sized in multiples of the import alignment, and the memory type is one that both
    // the buffer and the host pointer allow, HOST_VISIBLE, HOST_COHERENT and HOST_CACHED.
    static util::Result<Buffer> create_host_imported(std::shared_ptr<Device> device,
                                                     VkDeviceSize size, VkBufferUsageFlags usage);

    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();

    VkBuffer handle() const { return handle_; }
    VkDeviceMemory memory() const { return memory_; }
    // The size asked for (the allocation may be larger).
    VkDeviceSize size() const { return size_; }
    const Device& device() const { return *device_; }
    const std::shared_ptr<Device>& shared_device() const { return device_; }

    // The imported host block (empty for an ordinary buffer). Its first size() bytes are the
    // buffer's contents, readable without mapping.
    std::span<const std::uint8_t> host_block() const { return {host_block_, host_block_size_}; }

    // Writes at offset 0 / at `offset`. A write that does not fit inside size() is refused
    // with an error and writes nothing; an empty write does nothing. A failed map is returned
    // as its Vulkan code.
    util::Result<void> upload(std::span<const uint32_t> values);
    util::Result<void> upload(std::span<const float> values);
    util::Result<void> upload_bytes(std::span<const std::uint8_t> bytes);
    util::Result<void> upload_bytes(const void* data, VkDeviceSize length);
    util::Result<void> upload_at(VkDeviceSize offset, std::span<const uint32_t> values);
    util::Result<void> upload_at(VkDeviceSize offset, std::span<const float> values);
    util::Result<void> write(VkDeviceSize offset, const void* data, VkDeviceSize length);

    // Copies `length` bytes at `offset` out of the buffer, with the checks of write().
    util::Result<void> read(VkDeviceSize offset, void* out, VkDeviceSize length) const;

    // Up to `count` 4-byte values from offset 0: min(size(), count * 4) / 4 of them.
    util::Result<std::vector<uint32_t>> read_back(std::size_t count) const;

    // Buffer { handle: 0x..., memory: 0x..., size: 144 }
    std::string debug_text() const;

  private:
    Buffer(std::shared_ptr<Device> device, VkBuffer handle, VkDeviceMemory memory,
           VkDeviceSize size)
        : device_(std::move(device)), handle_(handle), memory_(memory), size_(size) {}
    void release() noexcept;
    // Maps [offset, offset + length) after the bounds check and copies through `copy`.
    template <class Copy>
    util::Result<void> with_mapped(const char* what, VkDeviceSize offset, VkDeviceSize length,
                                   Copy copy) const;

    std::shared_ptr<Device> device_;
    VkBuffer handle_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    VkDeviceSize size_ = 0;
    std::uint8_t* host_block_ = nullptr;
    std::size_t host_block_size_ = 0;
    std::size_t host_block_alignment_ = 0;
};

// The smallest power of two at least max(a, b), 1 when both are 0 or 1; 0 when it does not
// fit in 64 bits.
VkDeviceSize host_block_alignment(VkDeviceSize a, VkDeviceSize b);

}  // namespace core::vulkan
