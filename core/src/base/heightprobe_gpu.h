#pragma once

#include <memory>
#include <vector>

#include "base/heightprobe.h"
#include "util/result.h"
#include "vulkan/buffer.h"
#include "vulkan/descriptor_pool.h"
#include "vulkan/descriptor_set.h"

namespace core::base {

// One reusable height query: its result buffer and a set of its own one-binding layout. The
// "height_probe" pipeline is the caller's to register, once, with the first probe's layout.
class HeightProbe {
  public:
    static util::Result<HeightProbe> create(std::shared_ptr<vulkan::Device> device,
                                            vulkan::DescriptorPoolAllocator& sets);

    // All 1,024 values; only the first two carry meaning.
    util::Result<std::vector<float>> read_heights() const;

    const std::shared_ptr<vulkan::DescriptorSetLayout>& layout() const { return layout_; }
    VkDescriptorSet set() const { return set_; }
    const vulkan::Buffer& result() const { return *result_; }

  private:
    std::shared_ptr<vulkan::Buffer> result_;
    std::shared_ptr<vulkan::DescriptorSetLayout> layout_;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
};

}  // namespace core::base
