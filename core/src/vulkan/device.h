#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/instance.h"
#include "vulkan/vk_functions.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace core::vulkan {

// What the physical device reported when the logical device was made; read once, since none
// of it changes while the device lives.
struct DeviceCaps {
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory_properties{};
    VkPhysicalDeviceFeatures enabled_features{};
    // VK_EXT_external_memory_host is enabled, with its pointer alignment.
    bool external_memory_host = false;
    VkDeviceSize min_imported_host_pointer_alignment = 0;
};

// The logical device with its function table. Every GPU object holds it through a
// std::shared_ptr<Device>, and the device holds the instance (which holds the library), so
// the whole chain stays alive until the last object is released, on any thread.
class Device {
  public:
    // Takes ownership of `handle`. `instance` may be null only for a device whose table is
    // not backed by Vulkan (tests).
    Device(std::shared_ptr<const Instance> instance, VkPhysicalDevice physical_device,
           VkDevice handle, DeviceFunctions fns, DeviceCaps caps);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    VkDevice handle() const { return handle_; }
    const DeviceFunctions& fns() const { return fns_; }
    VkPhysicalDevice physical_device() const { return physical_device_; }
    const DeviceCaps& caps() const { return caps_; }
    // Null only for a test device.
    const Instance* instance() const { return instance_.get(); }
    const std::shared_ptr<const Instance>& shared_instance() const { return instance_; }

    // Optimal/linear/buffer features of a format on this device's GPU.
    VkFormatProperties format_properties(VkFormat format) const;

    // vkDeviceWaitIdle, counted: a wait stalls every frame in flight, so tests watch how many
    // there were.
    VkResult wait_idle() const;
    std::uint64_t idle_waits() const { return idle_waits_.load(std::memory_order_relaxed); }

    // Fence waits are bounded: work that never ends (a driver that could not start its
    // threads, a hung GPU) must end the run with a reason instead of holding it for ever. The
    // bound is generous, several times the slowest wait seen and never below the floor, so a
    // device that is only slow keeps its time.
    static constexpr std::chrono::seconds kFenceWaitFloor{20};
    static constexpr int kSlowestWaitMultiple = 8;
    std::chrono::nanoseconds fence_wait_bound() const;
    void note_fence_wait(std::chrono::nanoseconds took) const;
    // After a wait passed its bound: the bound it passed, kept for good. Nothing this device
    // runs can be trusted to end after that.
    void note_stalled(std::chrono::nanoseconds bound) const;
    std::optional<std::chrono::nanoseconds> stalled() const;
    // Whether what was made from this device may be destroyed or freed. Not once it stalled:
    // work past its bound may still run and use any of it (the image it draws into, the
    // memory it copies to, its command buffer), so all of it, the device and its instance
    // too, is left to the process's end instead of freed under the driver.
    bool may_destroy() const { return !stalled().has_value(); }

  private:
    std::shared_ptr<const Instance> instance_;  // released after the handle
    VkPhysicalDevice physical_device_;
    VkDevice handle_;
    DeviceFunctions fns_;
    DeviceCaps caps_;
    mutable std::atomic<std::uint64_t> idle_waits_{0};
    mutable std::atomic<std::int64_t> slowest_wait_ns_{0};
    mutable std::atomic<std::int64_t> stalled_at_bound_ns_{0};  // 0: not stalled
};

}  // namespace core::vulkan
