/*
 * Turns SPIR-V bytes into Vulkan shader modules in layers: the bytes are assembled into words, the
 * words go to vkCreateShaderModule, and the raw module can then be wrapped in an owning handle. A
 * failed create call comes back as an error result, while a byte count that does not divide by 4
 * panics before Vulkan is reached.
 */
#include "vulkan/shader_module.h"

#include "util/panic.h"

#include <utility>

namespace core::vulkan {

std::vector<std::uint32_t> spirv_words(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) {
        util::panic("SPIR-V size must be multiple of 4");
    }
    std::vector<std::uint32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint8_t* b = bytes.data() + 4 * i;
        // Shifting bytes into place works for any host byte order and any alignment of the span:
        // 01 02 03 04 becomes 0x04030201.
        words[i] = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                   (static_cast<std::uint32_t>(b[2]) << 16) |
                   (static_cast<std::uint32_t>(b[3]) << 24);
    }
    return words;
}

util::Result<VkShaderModule> create_shader_module(const Device& device,
                                                  std::span<const std::uint8_t> bytes) {
    const std::vector<std::uint32_t> words = spirv_words(bytes);
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan wants this size in bytes although pCode points at words: 5 words give 20.
    info.codeSize = words.size() * 4;
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    const VkResult result =
        device.fns().vkCreateShaderModule(device.handle(), &info, nullptr, &module);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return module;
}

util::Result<ShaderModuleHandle> create_owned_shader_module(std::shared_ptr<Device> device,
                                                            std::span<const std::uint8_t> bytes) {
    KTRY_ASSIGN(auto module, create_shader_module(*device, bytes));
    return ShaderModuleHandle(std::move(device), module);
}

}  // namespace core::vulkan
