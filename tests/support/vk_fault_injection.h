#pragma once

// Failing Vulkan calls on purpose: hooks for the global, instance and device function tables
// that route every function returning VkResult through a counter, and make the N-th call of
// one chosen function return a chosen error instead of reaching the driver.
//
// The functions are plain pointers without a user argument, so the counters and the real
// tables live in one process-wide place: one wrapped context at a time.

// Only the display tests use it, which Windows does not build.
#ifndef _WIN32

#include <vulkan/vulkan_core.h>

#include "vulkan/vk_functions.h"
#include "vulkan/vulkan_context.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace korvel_test {

// Which table a function lives in.
enum class VkTable { global, instance, device };

// One call of a VkResult function: its name and which call of that name it was (from 1).
struct VkCallPoint {
    std::string function;
    std::uint64_t nth = 0;
    VkTable table = VkTable::device;
};

class VkFaults {
  public:
    static VkFaults& get();

    // `base` with all three tables wrapped. Loading the library (the first step of a context)
    // starts the counters again from zero.
    static core::vulkan::InstanceHooks hooks(core::vulkan::InstanceHooks base);
    // The hooks themselves: each keeps the real table and puts the counting wrappers in its
    // place.
    static void install_global(core::vulkan::GlobalFunctions& fns);
    static void install_instance(core::vulkan::InstanceFunctions& fns);
    static void install_device(core::vulkan::DeviceFunctions& fns);

    // From now on the `point.nth` call of `point.function` returns `error`, once.
    void arm(const VkCallPoint& point, VkResult error);
    void disarm();
    // Every VkResult call since the counters started, in order.
    std::vector<VkCallPoint> calls() const;
    // Whether the armed call has happened.
    bool fired() const;
    // Counters to zero and the call list emptied (the armed point stays).
    void restart_counts();
    // Instances and devices made and not yet destroyed, over the whole process.
    std::int64_t live_instances() const;
    std::int64_t live_devices() const;

    // For the wrappers: counts the call and says whether it fails, and with what.
    std::optional<VkResult> on_call(const char* function, VkTable table);
    void on_made(VkTable table, std::int64_t change);

    template <class Table>
    const Table& real() const {
        if constexpr (std::is_same_v<Table, core::vulkan::GlobalFunctions>) {
            return real_global_;
        } else if constexpr (std::is_same_v<Table, core::vulkan::InstanceFunctions>) {
            return real_instance_;
        } else {
            return real_device_;
        }
    }

  private:
    mutable std::mutex mutex_;
    core::vulkan::GlobalFunctions real_global_;
    core::vulkan::InstanceFunctions real_instance_;
    core::vulkan::DeviceFunctions real_device_;
    std::vector<VkCallPoint> calls_;
    std::map<std::string, std::uint64_t> counts_;
    std::optional<VkCallPoint> armed_;
    VkResult error_ = VK_SUCCESS;
    bool fired_ = false;
    std::int64_t live_instances_ = 0;
    std::int64_t live_devices_ = 0;
};

}  // namespace korvel_test

#endif
