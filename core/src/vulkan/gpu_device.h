#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/device.h"
#include "vulkan/instance.h"
#include "vulkan/queue.h"
#include "vulkan/release_queue.h"
#include "vulkan/surface.h"

#include <functional>
#include <memory>
#include <optional>

namespace core::vulkan {

// The chosen GPU with its logical device and queues, and the objects that frames in flight
// on those queues may still use.
struct GpuDevice {
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    std::shared_ptr<Device> device;
    Queue graphics;                 // draws and presents
    Queue compute;                  // a compute-only family, else the graphics family again
    std::optional<Queue> transfer;  // only on a GPU with a dedicated transfer family
    // Replaced and removed objects wait here, keyed on the renderer's frame counter, instead
    // of the renderer waiting for the device to go idle.
    ReleaseQueue releases;
};

// Answers whether a queue family of a GPU can present (to a surface, or trivially for a
// device that never presents).
using PresentSupport = std::function<bool(VkPhysicalDevice gpu, uint32_t family)>;

// Changes the loaded device functions before anything is made from them (diagnostics and tests
// wrap calls with it).
using DeviceFunctionsHook = std::function<void(DeviceFunctions& fns)>;

// Picks the first GPU with a graphics family that can present to `surface` and creates its
// logical device (logging under core::vulkan::device).
util::Result<GpuDevice> create_device(const std::shared_ptr<const Instance>& instance,
                                      const Surface& surface, const DeviceFunctionsHook& hook = {});
// The same with the presentation question answered by `present` (tests without a surface).
util::Result<GpuDevice> create_device(const std::shared_ptr<const Instance>& instance,
                                      const PresentSupport& present,
                                      const DeviceFunctionsHook& hook = {});

// Queue `index` of `family` on the device.
Queue get_queue(const Device& device, uint32_t family, uint32_t index);

}  // namespace core::vulkan
