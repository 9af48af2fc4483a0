#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/buffer.h"
#include "vulkan/device.h"

#include <cstdint>
#include <memory>

namespace core::vulkan {

// The host-readable buffer of one capture slot and, once mapped, where it is mapped. The
// mapping lives as long as this object: the context and every frame read from the slot share
// it, so a frame still held after the slots were rebuilt or the context torn down keeps
// pointing at mapped memory.
class CaptureBuffer {
  public:
    explicit CaptureBuffer(Buffer buffer) : buffer_(std::move(buffer)) {}
    ~CaptureBuffer();
    CaptureBuffer(const CaptureBuffer&) = delete;
    CaptureBuffer& operator=(const CaptureBuffer&) = delete;

    const Buffer& buffer() const { return buffer_; }
    // Null until map() succeeded.
    const std::uint8_t* mapping() const { return mapping_; }
    bool imported() const { return !buffer_.host_block().empty(); }

    // The first byte of the contents: an imported host block as it is, other memory mapped
    // once (the whole allocation, so that an invalidation of the whole mapping is always
    // well-formed). Later calls return the same pointer.
    util::Result<const std::uint8_t*> map();

    // Makes the device's writes visible to the host where the memory is mapped; imported
    // memory is host-coherent and never mapped, so nothing is done for it.
    VkResult invalidate() const;

  private:
    Buffer buffer_;
    const std::uint8_t* mapping_ = nullptr;
    bool mapped_by_us_ = false;
};

// A TRANSFER_DST buffer of `size` bytes in host-readable memory, host-cached kinds first:
// DEVICE_LOCAL | HOST_VISIBLE | HOST_COHERENT | HOST_CACHED, then HOST_VISIBLE | HOST_CACHED,
// then HOST_VISIBLE | HOST_COHERENT. The error of the last attempt when none can be made.
util::Result<std::shared_ptr<CaptureBuffer>> create_capture_buffer(std::shared_ptr<Device> device,
                                                                   VkDeviceSize size);

}  // namespace core::vulkan
