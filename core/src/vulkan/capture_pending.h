#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/capture_buffer.h"
#include "vulkan/device.h"
#include "vulkan/sync.h"

#include <cstdint>
#include <memory>

namespace core::vulkan {

// One submitted copy of a frame, on its way to the read-back thread. Everything the thread
// touches is carried here; it never reaches into the context.
struct PendingCapture {
    const std::uint8_t* data = nullptr;  // the slot's mapped bytes
    std::uint64_t length = 0;            // width x height x 4
    std::uint64_t slot = 0;
    std::shared_ptr<Fence> fence;  // signalled when the copy has finished
    std::shared_ptr<Device> device;
    std::shared_ptr<CaptureBuffer> buffer;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is_bgra = false;
    bool is_srgb = false;
};

// Byte order and encoding of a swapchain format's pixels as the capture reports them.
struct CaptureFormat {
    bool is_bgra = false;
    bool is_srgb = false;
    bool operator==(const CaptureFormat&) const = default;
};
CaptureFormat capture_format(VkFormat format);

}  // namespace core::vulkan
