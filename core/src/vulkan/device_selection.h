#pragma once

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The choices made while picking the GPU, as functions over plain query data, so that
// machines with several GPUs or unusual queue families can be checked without one.

namespace core::vulkan {

// One queue family as the selection sees it. `can_present` is the surface-support answer (a
// failed query counts as no); it matters only for families with GRAPHICS.
struct QueueFamilyCandidate {
    VkQueueFlags flags = 0;
    bool can_present = false;
};

struct QueueFamilyChoice {
    uint32_t graphics = 0;                 // draws and presents
    std::optional<uint32_t> compute_only;  // first COMPUTE family without GRAPHICS
    std::optional<uint32_t> transfer;      // last family that is TRANSFER alone

    // The compute family: the compute-only family, else the graphics family.
    uint32_t compute() const { return compute_only.value_or(graphics); }
    // One entry per distinct family among graphics, compute and transfer, in that order;
    // each gets one queue.
    std::vector<uint32_t> queue_families_to_create() const;
};

// The families of one GPU, or nothing when it has no graphics family that can present.
std::optional<QueueFamilyChoice> choose_queue_families(
    std::span<const QueueFamilyCandidate> families);

struct PhysicalDeviceChoice {
    std::size_t device_index = 0;
    QueueFamilyChoice families;
};

// The first GPU, in the loader's order, with a graphics family that can present.
std::optional<PhysicalDeviceChoice> choose_physical_device(
    std::span<const std::vector<QueueFamilyCandidate>> devices);

inline constexpr const char* kSwapchainExtension = "VK_KHR_swapchain";
inline constexpr const char* kExternalMemoryHostExtension = "VK_EXT_external_memory_host";

struct DeviceExtensionChoice {
    std::vector<const char*> names;  // static strings
    bool external_memory_host = false;
};

// VK_KHR_swapchain always, VK_EXT_external_memory_host when the GPU lists it.
DeviceExtensionChoice choose_device_extensions(std::span<const VkExtensionProperties> available);

// Only samplerAnisotropy and fillModeNonSolid, each when supported.
VkPhysicalDeviceFeatures choose_device_features(const VkPhysicalDeviceFeatures& supported);

// The NUL-terminated name of a GPU, or "Unknown GPU" when it is not valid UTF-8.
std::string device_name_text(std::span<const char> name);

}  // namespace core::vulkan
