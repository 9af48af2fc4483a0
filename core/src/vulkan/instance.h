#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/loader.h"
#include "vulkan/vk_functions.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core::vulkan {

// Changes the loaded instance functions before any is called (tests wrap calls with it).
using InstanceFunctionsHook = std::function<void(InstanceFunctions& fns)>;

struct InstanceConfig {
    std::vector<std::string> extensions;
    std::string application_name = "Engine";
    uint32_t api_version = VK_API_VERSION_1_1;
    // Chained to VkInstanceCreateInfo (a debug messenger record in the tests); not owned.
    const void* next = nullptr;
};

// A Vulkan instance with its function table. It enables no layers of its own: the validation
// layer comes in through the loader's environment (VK_INSTANCE_LAYERS). Devices hold it
// through a shared pointer, so it is destroyed after the last device, on whichever thread
// lets go last.
class Instance {
  public:
    static util::Result<std::shared_ptr<const Instance>> create(
        std::shared_ptr<const VulkanLibrary> library, const InstanceConfig& config,
        const InstanceFunctionsHook& hook = {});

    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    VkInstance handle() const { return handle_; }
    const InstanceFunctions& fns() const { return fns_; }
    const VulkanLibrary& library() const { return *library_; }
    const std::vector<std::string>& extensions() const { return extensions_; }
    bool has_extension(std::string_view name) const;

  private:
    Instance(std::shared_ptr<const VulkanLibrary> library, VkInstance handle, InstanceFunctions fns,
             std::vector<std::string> extensions)
        : library_(std::move(library)),
          handle_(handle),
          fns_(fns),
          extensions_(std::move(extensions)) {}

    std::shared_ptr<const VulkanLibrary> library_;  // released after the handle
    VkInstance handle_;
    InstanceFunctions fns_;
    std::vector<std::string> extensions_;
};

}  // namespace core::vulkan
