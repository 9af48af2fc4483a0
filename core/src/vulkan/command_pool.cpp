/*
 * Creates a command pool for one queue family and wraps it together with its device.
 */
#include "vulkan/command_pool.h"

namespace core::vulkan {

util::Result<CommandPool> CommandPool::create(std::shared_ptr<Device> device,
                                              uint32_t queue_family_index) {
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without this flag a buffer could not be begun again after recording, as a reused capture
    // slot does.
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    info.queueFamilyIndex = queue_family_index;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkResult result = device->fns().vkCreateCommandPool(device->handle(), &info, nullptr, &pool);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return CommandPool({std::move(device), pool}, queue_family_index);
}

}  // namespace core::vulkan
