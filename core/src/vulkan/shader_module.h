#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/owned_handle.h"

#include <cstdint>
#include <span>
#include <vector>

namespace core::vulkan {

using ShaderModuleHandle = OwnedHandle<VkShaderModule, &DeviceFunctions::vkDestroyShaderModule>;

// SPIR-V bytes as consecutive little-endian 32-bit words. A byte count that is not a multiple
// of 4 is a programming error and stops the calling thread with
// "SPIR-V size must be multiple of 4".
std::vector<std::uint32_t> spirv_words(std::span<const std::uint8_t> bytes);

// A shader module (no flags) from SPIR-V bytes; the caller destroys it. Stops the calling
// thread as spirv_words does.
util::Result<VkShaderModule> create_shader_module(const Device& device,
                                                  std::span<const std::uint8_t> bytes);

// The same, owned.
util::Result<ShaderModuleHandle> create_owned_shader_module(std::shared_ptr<Device> device,
                                                            std::span<const std::uint8_t> bytes);

}  // namespace core::vulkan
