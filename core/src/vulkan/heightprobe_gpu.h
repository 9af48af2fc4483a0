#pragma once

#include <memory>
#include <vector>

#include "util/result.h"
#include "vulkan/buffer.h"
#include "vulkan/descriptor_pool.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/heightprobe.h"

namespace core::vulkan {

// One reusable height query: its result buffer and a set of its own one-binding layout. The
// "height_probe" pipeline is the caller's to register, once, with the first probe's layout.
class HeightProbe {
  public:
    static util::Result<HeightProbe> create(std::shared_ptr<Device> device,
                                            DescriptorPoolAllocator& sets);

    // All 1,024 values; only the first two carry meaning.
    util::Result<std::vector<float>> read_heights() const;

    const std::shared_ptr<DescriptorSetLayout>& layout() const { return layout_; }
    VkDescriptorSet set() const { return set_; }
    const Buffer& result() const { return *result_; }

  private:
    std::shared_ptr<Buffer> result_;
    std::shared_ptr<DescriptorSetLayout> layout_;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
};

}  // namespace core::vulkan
