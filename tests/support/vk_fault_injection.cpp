#include "support/vk_fault_injection.h"

#ifndef _WIN32

namespace korvel_test {

namespace {

VKAPI_ATTR void VKAPI_CALL counted_destroy_device(VkDevice device,
                                                  const VkAllocationCallbacks* callbacks) {
    VkFaults& faults = VkFaults::get();
    faults.real().vkDestroyDevice(device, callbacks);
    faults.on_device_destroyed();
}

}  // namespace

VkFaults& VkFaults::get() {
    static VkFaults faults;
    return faults;
}

void VkFaults::install(core::vulkan::DeviceFunctions& fns) {
    VkFaults& faults = get();
    {
        std::lock_guard lock(faults.mutex_);
        faults.real_ = fns;
        faults.calls_.clear();
        faults.counts_.clear();
        faults.fired_ = false;
    }
#define KORVEL_VK_FAULT_WRAP(name) \
    vk_faults_detail::wrap<&core::vulkan::DeviceFunctions::name>(fns, #name);
    KORVEL_VK_DEVICE_FUNCTIONS(KORVEL_VK_FAULT_WRAP, KORVEL_VK_FAULT_WRAP)
#undef KORVEL_VK_FAULT_WRAP
    fns.vkDestroyDevice = counted_destroy_device;
}

void VkFaults::arm(const VkCallPoint& point, VkResult error) {
    std::lock_guard lock(mutex_);
    armed_ = point;
    error_ = error;
    fired_ = false;
}

void VkFaults::disarm() {
    std::lock_guard lock(mutex_);
    armed_.reset();
    fired_ = false;
}

std::vector<VkCallPoint> VkFaults::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

bool VkFaults::fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

void VkFaults::restart_counts() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    counts_.clear();
    fired_ = false;
}

std::uint64_t VkFaults::devices_destroyed() const {
    std::lock_guard lock(mutex_);
    return devices_destroyed_;
}

std::optional<VkResult> VkFaults::on_call(const char* function) {
    std::lock_guard lock(mutex_);
    const std::uint64_t nth = ++counts_[function];
    calls_.push_back({function, nth});
    if (armed_ && !fired_ && armed_->function == function && armed_->nth == nth) {
        fired_ = true;
        return error_;
    }
    return std::nullopt;
}

void VkFaults::on_device_destroyed() {
    std::lock_guard lock(mutex_);
    ++devices_destroyed_;
}

}  // namespace korvel_test

#endif
