/*
 * Wraps the Vulkan function tables so that a chosen call returns a chosen error instead of
 * reaching the driver. Each install step saves the real table, then swaps the entries that return
 * VkResult for wrappers, which report to on_call and go on to the saved function unless it hands
 * back an error. Creating and destroying instances and devices also moves live counts. The
 * wrappers have no object to work from, so they all reach the single VkFaults, whose mutex guards
 * its records.
 */
#include "support/vk_fault_injection.h"

#ifndef _WIN32

namespace korvel_test {

namespace {

using core::vulkan::DeviceFunctions;
using core::vulkan::GlobalFunctions;
using core::vulkan::InstanceFunctions;

template <class Table>
constexpr VkTable table_of() {
    if constexpr (std::is_same_v<Table, core::vulkan::GlobalFunctions>) {
        return VkTable::global;
    } else if constexpr (std::is_same_v<Table, core::vulkan::InstanceFunctions>) {
        return VkTable::instance;
    } else {
        return VkTable::device;
    }
}

// Each table member gets a type of its own, hence its own static name and its own function with
// exactly the member's signature; a plain function pointer could carry neither.
template <class Table, auto Member, typename Fn>
struct Wrapper;

template <class Table, auto Member, typename R, typename... A>
struct Wrapper<Table, Member, R(VKAPI_PTR*)(A...)> {
    // Set by wrap before the pointer is installed, so call never sees it null.
    static inline const char* name = nullptr;

    static VKAPI_ATTR R VKAPI_CALL call(A... args) {
        VkFaults& faults = VkFaults::get();
        // The count goes up before the driver is called, so an injected failure has no effect on
        // the driver and leaves output parameters unwritten.
        if (auto error = faults.on_call(name, table_of<Table>())) {
            return *error;
        }
        return (faults.real<Table>().*Member)(args...);
    }
};

// Takes the return type out of a function pointer type, so wrap can decide at compile time.
template <typename Fn>
struct ReturnOf;
template <typename R, typename... A>
struct ReturnOf<R(VKAPI_PTR*)(A...)> {
    using type = R;
};

// Functions that return nothing cannot fail and stay as they are.
template <class Table, auto Member>
void wrap(Table& fns, const char* name) {
    using Fn = std::remove_reference_t<decltype(fns.*Member)>;
    if constexpr (std::is_same_v<typename ReturnOf<Fn>::type, VkResult>) {
        using W = Wrapper<Table, Member, Fn>;
        // A null entry stays null, so code that tests whether a function was loaded still gets the
        // true answer.
        if (fns.*Member != nullptr) {
            W::name = name;
            fns.*Member = &W::call;
        }
    }
}

// The calls that make and destroy instances and devices are counted besides, so a test can
// tell that a failure left none behind.

VKAPI_ATTR VkResult VKAPI_CALL counted_create_instance(const VkInstanceCreateInfo* info,
                                                       const VkAllocationCallbacks* callbacks,
                                                       VkInstance* instance) {
    // Takes the place of the generic wrapper, so it must call on_call itself or vkCreateInstance
    // could be neither listed nor made to fail.
    VkFaults& faults = VkFaults::get();
    if (auto error = faults.on_call("vkCreateInstance", VkTable::global)) {
        return *error;
    }
    const VkResult result =
        faults.real<GlobalFunctions>().vkCreateInstance(info, callbacks, instance);
    // Only a real success counts; an injected or driver error leaves no instance to destroy.
    if (result == VK_SUCCESS) {
        faults.on_made(VkTable::instance, 1);
    }
    return result;
}

VKAPI_ATTR void VKAPI_CALL counted_destroy_instance(VkInstance instance,
                                                    const VkAllocationCallbacks* callbacks) {
    VkFaults& faults = VkFaults::get();
    faults.real<InstanceFunctions>().vkDestroyInstance(instance, callbacks);
    faults.on_made(VkTable::instance, -1);
}

VKAPI_ATTR VkResult VKAPI_CALL counted_create_device(VkPhysicalDevice gpu,
                                                     const VkDeviceCreateInfo* info,
                                                     const VkAllocationCallbacks* callbacks,
                                                     VkDevice* device) {
    VkFaults& faults = VkFaults::get();
    // Belongs to the instance table, since that is where vkCreateDevice is loaded, though what it
    // makes is counted as a device.
    if (auto error = faults.on_call("vkCreateDevice", VkTable::instance)) {
        return *error;
    }
    const VkResult result =
        faults.real<InstanceFunctions>().vkCreateDevice(gpu, info, callbacks, device);
    if (result == VK_SUCCESS) {
        faults.on_made(VkTable::device, 1);
    }
    return result;
}

VKAPI_ATTR void VKAPI_CALL counted_destroy_device(VkDevice device,
                                                  const VkAllocationCallbacks* callbacks) {
    VkFaults& faults = VkFaults::get();
    faults.real<DeviceFunctions>().vkDestroyDevice(device, callbacks);
    faults.on_made(VkTable::device, -1);
}

}  // namespace

// Turns a member into a wrap call and its name into the text that calls are counted and armed
// under. It relies on Table and fns being in scope where the list expands.
#define KORVEL_VK_FAULT_WRAP(name) wrap<Table, &Table::name>(fns, #name);

VkFaults& VkFaults::get() {
    static VkFaults faults;
    return faults;
}

// Replaces the three table hooks in base and keeps its other settings; a table hook already set
// there is lost.
core::vulkan::InstanceHooks VkFaults::hooks(core::vulkan::InstanceHooks base) {
    base.global_functions = install_global;
    base.instance_functions = install_instance;
    base.device_functions = install_device;
    return base;
}

// Installing the global table starts a new numbering. The armed point is kept, so it can be set
// before the instance is made, and the live counts are kept too.
void VkFaults::install_global(GlobalFunctions& fns) {
    VkFaults& faults = get();
    {
        std::lock_guard lock(faults.mutex_);
        // Saved before the wrapping below; a later copy would make the wrappers call themselves.
        faults.real_global_ = fns;
        faults.calls_.clear();
        faults.counts_.clear();
        faults.fired_ = false;
    }
    using Table = GlobalFunctions;
    // The counted version is assigned after the list, because the list would otherwise put the
    // generic wrapper over it.
    KORVEL_VK_GLOBAL_FUNCTIONS(KORVEL_VK_FAULT_WRAP, KORVEL_VK_FAULT_WRAP)
    fns.vkCreateInstance = counted_create_instance;
}

void VkFaults::install_instance(InstanceFunctions& fns) {
    VkFaults& faults = get();
    {
        std::lock_guard lock(faults.mutex_);
        // The call numbers are not cleared here or for the device table, so they run on from the
        // global calls.
        faults.real_instance_ = fns;
    }
    using Table = InstanceFunctions;
    KORVEL_VK_INSTANCE_FUNCTIONS(KORVEL_VK_FAULT_WRAP, KORVEL_VK_FAULT_WRAP)
    fns.vkDestroyInstance = counted_destroy_instance;
    fns.vkCreateDevice = counted_create_device;
}

void VkFaults::install_device(DeviceFunctions& fns) {
    VkFaults& faults = get();
    {
        std::lock_guard lock(faults.mutex_);
        faults.real_device_ = fns;
    }
    using Table = DeviceFunctions;
    KORVEL_VK_DEVICE_FUNCTIONS(KORVEL_VK_FAULT_WRAP, KORVEL_VK_FAULT_WRAP)
    fns.vkDestroyDevice = counted_destroy_device;
}

#undef KORVEL_VK_FAULT_WRAP

// Leaves the numbering alone: if a function has already been called three times, arming its third
// call does nothing until the counts restart.
void VkFaults::arm(const VkCallPoint& point, VkResult error) {
    std::lock_guard lock(mutex_);
    armed_ = point;
    error_ = error;
    fired_ = false;
}

void VkFaults::disarm() {
    std::lock_guard lock(mutex_);
    armed_.reset();
    // Also forgets whether the fault happened, so fired() has to be read before this.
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

// Keeps the armed point and lets it fire again, now counted from the first call after this one.
void VkFaults::restart_counts() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    counts_.clear();
    fired_ = false;
}

std::int64_t VkFaults::live_instances() const {
    std::lock_guard lock(mutex_);
    return live_instances_;
}

std::int64_t VkFaults::live_devices() const {
    std::lock_guard lock(mutex_);
    return live_devices_;
}

std::optional<VkResult> VkFaults::on_call(const char* function, VkTable table) {
    std::lock_guard lock(mutex_);
    // Numbers start at 1 for each function name. With the second vkCreateDevice armed, the first
    // call counts 1 and goes through, the second counts 2 and fails, and the third goes through
    // again.
    const std::uint64_t nth = ++counts_[function];
    calls_.push_back({function, nth, table});
    // Fires once until armed again or restarted, so a retry or cleanup after the failure reaches
    // the driver. The table is recorded but not compared.
    if (armed_ && !fired_ && armed_->function == function && armed_->nth == nth) {
        fired_ = true;
        return error_;
    }
    return std::nullopt;
}

void VkFaults::on_made(VkTable table, std::int64_t change) {
    std::lock_guard lock(mutex_);
    (table == VkTable::instance ? live_instances_ : live_devices_) += change;
}

}  // namespace korvel_test

#endif
