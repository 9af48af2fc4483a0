/*
 * Decides which GPU, queue families, extensions and features to use, working on data that was
 * already queried. The device choice runs the family choice on each GPU in turn and stops at the
 * first that succeeds.
 */
#include "vulkan/device_selection.h"

#include "util/utf8.h"

#include <algorithm>
#include <cstring>

namespace core::vulkan {

std::vector<uint32_t> QueueFamilyChoice::queue_families_to_create() const {
    std::vector<uint32_t> out{graphics};
    auto add = [&](uint32_t family) {
        // Vulkan wants each family named once at device creation: graphics 0, no compute-only
        // family and transfer 2 give {0, 2}.
        if (std::find(out.begin(), out.end(), family) == out.end()) {
            out.push_back(family);
        }
    };
    add(compute());
    if (transfer) {
        add(*transfer);
    }
    return out;
}

std::optional<QueueFamilyChoice> choose_queue_families(
    std::span<const QueueFamilyCandidate> families) {
    std::optional<uint32_t> graphics;
    QueueFamilyChoice choice;
    constexpr VkQueueFlags kKinds =
        VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    // Families {graphics+compute+transfer, presentable}, {compute+transfer}, {transfer} give
    // graphics 0, compute-only 1 and transfer 2.
    for (uint32_t i = 0; i < families.size(); ++i) {
        const VkQueueFlags flags = families[i].flags;
        // The first match is kept, and a graphics family that cannot present is passed over.
        if (!graphics && (flags & VK_QUEUE_GRAPHICS_BIT) != 0 && families[i].can_present) {
            graphics = i;
        }
        if (!choice.compute_only && (flags & VK_QUEUE_COMPUTE_BIT) != 0 &&
            (flags & VK_QUEUE_GRAPHICS_BIT) == 0) {
            choice.compute_only = i;
        }
        // Masking ignores other bits such as sparse binding, so a transfer family that also has
        // those still matches.
        if ((flags & kKinds) == VK_QUEUE_TRANSFER_BIT) {
            choice.transfer = i;  // the last one wins
        }
    }
    // Compute and transfer families found so far are dropped, since a GPU that cannot draw and
    // present is of no use here.
    if (!graphics) {
        return std::nullopt;
    }
    choice.graphics = *graphics;
    return choice;
}

std::optional<PhysicalDeviceChoice> choose_physical_device(
    std::span<const std::vector<QueueFamilyCandidate>> devices) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (std::optional<QueueFamilyChoice> families = choose_queue_families(devices[i])) {
            return PhysicalDeviceChoice{i, *families};
        }
    }
    return std::nullopt;
}

DeviceExtensionChoice choose_device_extensions(std::span<const VkExtensionProperties> available) {
    DeviceExtensionChoice choice;
    choice.names.push_back(kSwapchainExtension);
    for (const VkExtensionProperties& ext : available) {
        // The length limit keeps the comparison inside the fixed-size name array.
        if (std::strncmp(ext.extensionName, kExternalMemoryHostExtension,
                         VK_MAX_EXTENSION_NAME_SIZE) == 0) {
            choice.names.push_back(kExternalMemoryHostExtension);
            choice.external_memory_host = true;
            break;
        }
    }
    return choice;
}

VkPhysicalDeviceFeatures choose_device_features(const VkPhysicalDeviceFeatures& supported) {
    // Features start out off, so a newly needed one must be copied here from `supported`; asking
    // for an unsupported one would make device creation fail.
    VkPhysicalDeviceFeatures enabled{};
    enabled.samplerAnisotropy = supported.samplerAnisotropy;
    enabled.fillModeNonSolid = supported.fillModeNonSolid;
    return enabled;
}

std::string device_name_text(std::span<const char> name) {
    // Without a NUL the search ends at the span's end and the whole span is the name.
    const auto end = std::find(name.begin(), name.end(), '\0');
    std::string text(name.begin(), end);
    if (!util::is_valid_utf8(text)) {
        return "Unknown GPU";
    }
    return text;
}

}  // namespace core::vulkan
