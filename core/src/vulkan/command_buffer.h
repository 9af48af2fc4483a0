#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/command_pool.h"

#include <memory>
#include <vector>

namespace core::vulkan {

// A primary command buffer. It lives as long as its pool (the pool frees it); the wrapper
// only keeps the device alive.
class CommandBuffer {
  public:
    CommandBuffer(std::shared_ptr<Device> device, VkCommandBuffer handle)
        : device_(std::move(device)), handle_(handle) {}

    VkCommandBuffer handle() const { return handle_; }
    const Device& device() const { return *device_; }

    // Begins recording for one submission (ONE_TIME_SUBMIT).
    util::Result<void> begin_one_time() const;
    util::Result<void> end() const;

  private:
    std::shared_ptr<Device> device_;
    VkCommandBuffer handle_;
};

// `count` primary command buffers from `pool`.
util::Result<std::vector<CommandBuffer>> allocate_command_buffers(const CommandPool& pool,
                                                                  uint32_t count);

}  // namespace core::vulkan
