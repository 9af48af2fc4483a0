#pragma once

#include <vulkan/vulkan_core.h>

#include <string>
#include <string_view>

namespace core::vulkan {

// Vulkan enumerator names without their prefix ("R8G8B8A8_UNORM", "TRANSFER_DST_OPTIMAL",
// "IMMEDIATE", "SRGB_NONLINEAR"); empty for a value the headers do not know.
std::string_view format_name(VkFormat value);
std::string_view image_layout_name(VkImageLayout value);
std::string_view present_mode_name(VkPresentModeKHR value);
std::string_view color_space_name(VkColorSpaceKHR value);

// The name, or the decimal value when the name is unknown, for log lines and messages.
template <class Enum>
std::string enum_text(Enum value, std::string_view (*name_of)(Enum)) {
    std::string_view name = name_of(value);
    return name.empty() ? std::to_string(static_cast<long long>(value)) : std::string(name);
}

inline std::string format_text(VkFormat value) {
    return enum_text(value, format_name);
}
inline std::string image_layout_text(VkImageLayout value) {
    return enum_text(value, image_layout_name);
}
inline std::string present_mode_text(VkPresentModeKHR value) {
    return enum_text(value, present_mode_name);
}

}  // namespace core::vulkan
