#pragma once

#include <vulkan/vulkan_core.h>

#include "platform/shared_library.h"
#include "util/result.h"
#include "vulkan/vk_functions.h"

#include <functional>
#include <memory>

namespace core::vulkan {

// Changes the loaded global functions before any is called (tests wrap calls with it).
using GlobalFunctionsHook = std::function<void(GlobalFunctions& fns)>;

// The Vulkan loader library, opened at run time, with its entry point and global functions.
// Instances hold it through a shared pointer, so it is unloaded only after the last instance
// (and therefore the last device and GPU object) is gone.
class VulkanLibrary {
  public:
    // "libvulkan.so.1" on Linux, "vulkan-1.dll" on Windows.
    static const char* default_name();

    // Opens the default library.
    static util::Result<std::shared_ptr<const VulkanLibrary>> load(
        const GlobalFunctionsHook& hook = {});
    // Opens a library by name or path; for tests and diagnostics.
    static util::Result<std::shared_ptr<const VulkanLibrary>> load(
        const char* name, const GlobalFunctionsHook& hook = {});

    VulkanLibrary(const VulkanLibrary&) = delete;
    VulkanLibrary& operator=(const VulkanLibrary&) = delete;

    PFN_vkGetInstanceProcAddr get_instance_proc_addr() const { return get_instance_proc_addr_; }
    const GlobalFunctions& fns() const { return fns_; }

  private:
    VulkanLibrary(platform::SharedLibrary library, PFN_vkGetInstanceProcAddr get_proc,
                  GlobalFunctions fns)
        : library_(std::move(library)), get_instance_proc_addr_(get_proc), fns_(fns) {}

    platform::SharedLibrary library_;
    PFN_vkGetInstanceProcAddr get_instance_proc_addr_;
    GlobalFunctions fns_;
};

}  // namespace core::vulkan
