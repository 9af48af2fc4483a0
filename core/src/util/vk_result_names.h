#pragma once

#include <vulkan/vulkan_core.h>

#include <string_view>

namespace core::util {

// Name without the VK_ prefix ("ERROR_OUT_OF_DATE_KHR"); empty for an unknown code.
std::string_view vk_result_name(VkResult code);

// The registry's description for the core codes -13..5; empty for every other code.
std::string_view vk_result_spec_description(VkResult code);

}  // namespace core::util
