#pragma once

// Runs one compute shader over storage buffers and waits for it, for the GPU tests of
// compute passes that the renderer drives elsewhere.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vulkan/buffer.h"
#include "vulkan/command_pool.h"
#include "vulkan/descriptor_pool.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/queue.h"

namespace korvel_test {

struct ComputeBinding {
    std::uint32_t binding = 0;
    const core::vulkan::Buffer* buffer = nullptr;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
};

class ComputeRunner {
  public:
    ComputeRunner(std::shared_ptr<core::vulkan::Device> device,
                  const core::vulkan::CommandPool& pool, core::vulkan::Queue queue);

    // `push_range` bytes of push-constant range, `push` of them sent; stops the test's thread
    // on failure.
    void run(std::span<const std::uint8_t> spirv, const std::vector<ComputeBinding>& bindings,
             std::uint32_t push_range, std::span<const std::uint8_t> push,
             std::array<std::uint32_t, 3> groups);

    // The same with a set the caller made from `layout`, using the bindings `numbers`.
    void run_in_set(std::span<const std::uint8_t> spirv,
                    std::shared_ptr<core::vulkan::DescriptorSetLayout> layout,
                    std::vector<std::uint32_t> numbers, VkDescriptorSet set,
                    std::uint32_t push_range, std::span<const std::uint8_t> push,
                    std::array<std::uint32_t, 3> groups);

    core::vulkan::DescriptorPoolAllocator& sets() { return sets_; }
    const std::shared_ptr<core::vulkan::Device>& device() const { return device_; }

  private:
    std::shared_ptr<core::vulkan::Device> device_;
    const core::vulkan::CommandPool& pool_;
    core::vulkan::Queue queue_;
    core::vulkan::DescriptorPoolAllocator sets_;
};

// A host-visible storage buffer of `size` bytes filled with `fill`.
std::shared_ptr<core::vulkan::Buffer> storage_buffer(std::shared_ptr<core::vulkan::Device> device,
                                                     std::uint64_t size, std::uint8_t fill = 0);

template <class T>
std::vector<T> read_all(const core::vulkan::Buffer& buffer) {
    std::vector<T> out(buffer.size() / sizeof(T));
    const auto ok = buffer.read(0, out.data(), out.size() * sizeof(T));
    if (!ok.ok()) {
        out.clear();
    }
    return out;
}

}  // namespace korvel_test
