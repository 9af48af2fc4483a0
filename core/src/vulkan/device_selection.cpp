#include "vulkan/device_selection.h"

#include <algorithm>
#include <cstring>

namespace core::vulkan {

std::vector<uint32_t> QueueFamilyChoice::queue_families_to_create() const {
    std::vector<uint32_t> out{graphics};
    auto add = [&](uint32_t family) {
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
    for (uint32_t i = 0; i < families.size(); ++i) {
        const VkQueueFlags flags = families[i].flags;
        if (!graphics && (flags & VK_QUEUE_GRAPHICS_BIT) != 0 && families[i].can_present) {
            graphics = i;
        }
        if (!choice.compute_only && (flags & VK_QUEUE_COMPUTE_BIT) != 0 &&
            (flags & VK_QUEUE_GRAPHICS_BIT) == 0) {
            choice.compute_only = i;
        }
        if ((flags & kKinds) == VK_QUEUE_TRANSFER_BIT) {
            choice.transfer = i;  // the last one wins
        }
    }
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
    VkPhysicalDeviceFeatures enabled{};
    enabled.samplerAnisotropy = supported.samplerAnisotropy;
    enabled.fillModeNonSolid = supported.fillModeNonSolid;
    return enabled;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string device_name_text(std::span<const char> name) {
    const auto end = std::find(name.begin(), name.end(), '\0');
    std::string text(name.begin(), end);
    if (!is_valid_utf8(text)) {
        return "Unknown GPU";
    }
    return text;
}

}  // namespace core::vulkan
