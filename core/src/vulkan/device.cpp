#include "vulkan/device.h"

namespace core::vulkan {

Device::Device(std::shared_ptr<const Instance> instance, VkPhysicalDevice physical_device,
               VkDevice handle, DeviceFunctions fns, DeviceCaps caps)
    : instance_(std::move(instance)),
      physical_device_(physical_device),
      handle_(handle),
      fns_(fns),
      caps_(caps) {}

Device::~Device() {
    if (handle_ != VK_NULL_HANDLE && fns_.vkDestroyDevice != nullptr) {
        // The last holder may be any thread, with work still queued by others.
        if (fns_.vkDeviceWaitIdle != nullptr) {
            fns_.vkDeviceWaitIdle(handle_);
        }
        fns_.vkDestroyDevice(handle_, nullptr);
    }
}

VkResult Device::wait_idle() const {
    idle_waits_.fetch_add(1, std::memory_order_relaxed);
    return fns_.vkDeviceWaitIdle(handle_);
}

VkFormatProperties Device::format_properties(VkFormat format) const {
    VkFormatProperties props{};
    if (instance_ != nullptr) {
        instance_->fns().vkGetPhysicalDeviceFormatProperties(physical_device_, format, &props);
    }
    return props;
}

}  // namespace core::vulkan
