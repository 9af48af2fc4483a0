#pragma once

// Failing Vulkan calls on purpose: a device-functions hook that routes every device function
// returning VkResult through a counter, and makes the N-th call of one chosen function return a
// chosen error instead of reaching the driver.
//
// The device functions are plain pointers without a user argument, so the counters and the real
// table live in one process-wide place: one wrapped device at a time.

// Only the display tests use it, which Windows does not build.
#ifndef _WIN32

#include <vulkan/vulkan_core.h>

#include "vulkan/vk_functions.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace korvel_test {

// One call of a VkResult device function: its name and which call of that name it was (from 1).
struct VkCallPoint {
    std::string function;
    std::uint64_t nth = 0;
};

class VkFaults {
  public:
    static VkFaults& get();

    // The DeviceFunctionsHook: keeps the real table and puts the counting wrappers in its place.
    // Counters start again from zero.
    static void install(core::vulkan::DeviceFunctions& fns);

    // From now on the `point.nth` call of `point.function` returns `error`, once.
    void arm(const VkCallPoint& point, VkResult error);
    void disarm();
    // Every VkResult call since install, in order.
    std::vector<VkCallPoint> calls() const;
    // Whether the armed call has happened.
    bool fired() const;
    // Counters to zero and the call list emptied (the armed point stays).
    void restart_counts();
    std::uint64_t devices_destroyed() const;

    // For the wrappers: counts the call and says whether it fails, and with what.
    std::optional<VkResult> on_call(const char* function);
    void on_device_destroyed();
    const core::vulkan::DeviceFunctions& real() const { return real_; }

  private:
    mutable std::mutex mutex_;
    core::vulkan::DeviceFunctions real_;
    std::vector<VkCallPoint> calls_;
    std::map<std::string, std::uint64_t> counts_;
    std::optional<VkCallPoint> armed_;
    VkResult error_ = VK_SUCCESS;
    bool fired_ = false;
    std::uint64_t devices_destroyed_ = 0;
};

namespace vk_faults_detail {

template <auto Member, typename Fn>
struct Wrapper;

template <auto Member, typename R, typename... A>
struct Wrapper<Member, R(VKAPI_PTR*)(A...)> {
    static inline const char* name = nullptr;

    static VKAPI_ATTR R VKAPI_CALL call(A... args) {
        VkFaults& faults = VkFaults::get();
        if constexpr (std::is_same_v<R, VkResult>) {
            if (auto error = faults.on_call(name)) {
                return *error;
            }
        }
        return (faults.real().*Member)(args...);
    }
};

template <typename Fn>
struct ReturnOf;
template <typename R, typename... A>
struct ReturnOf<R(VKAPI_PTR*)(A...)> {
    using type = R;
};

// Functions that return nothing cannot fail and stay as they are.
template <auto Member>
void wrap(core::vulkan::DeviceFunctions& fns, const char* name) {
    using Fn = std::remove_reference_t<decltype(fns.*Member)>;
    if constexpr (std::is_same_v<typename ReturnOf<Fn>::type, VkResult>) {
        using W = Wrapper<Member, Fn>;
        if (fns.*Member != nullptr) {
            W::name = name;
            fns.*Member = &W::call;
        }
    }
}

}  // namespace vk_faults_detail

}  // namespace korvel_test

#endif
