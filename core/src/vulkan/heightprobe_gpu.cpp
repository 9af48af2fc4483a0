/*
 * Sets up the buffer and descriptor set through which a compute shader returns heights, and copies
 * those heights back to the CPU. create() makes the buffer, then the layout, then the set, and
 * each failure returns at once while the parts already made clean up through their owners.
 */
#include "vulkan/heightprobe_gpu.h"

namespace core::vulkan {

util::Result<HeightProbe> HeightProbe::create(std::shared_ptr<Device> device,
                                              DescriptorPoolAllocator& sets) {
    HeightProbe probe;
    // Host-coherent memory lets the CPU see finished GPU writes without invalidating the mapped
    // range.
    auto result =
        Buffer::create(device, kHeightProbeResultBytes,
                       VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!result.ok()) {
        return result.error();
    }
    probe.result_ = std::make_shared<Buffer>(std::move(result).value());
    const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                                               VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    auto layout = DescriptorSetLayout::create(device, {&binding, 1});
    if (!layout.ok()) {
        return layout.error();
    }
    probe.layout_ = std::make_shared<DescriptorSetLayout>(std::move(layout).value());
    auto set = sets.allocate(probe.layout_->handle());
    if (!set.ok()) {
        return set.error();
    }
    probe.set_ = *set;
    // The set is pointed at the buffer once; the probe keeps that buffer for its whole life, so
    // reuse needs no new write.
    write_storage_buffer(probe.set_, *device, 0, *probe.result_);
    return probe;
}

util::Result<std::vector<float>> HeightProbe::read_heights() const {
    std::vector<float> heights(kHeightProbeResultCount);
    // The vector holds 1,024 floats, exactly the 4,096 bytes read. The GPU work must have finished
    // before this call.
    if (auto read = result_->read(0, heights.data(), kHeightProbeResultBytes); !read.ok()) {
        return read.error();
    }
    return heights;
}

}  // namespace core::vulkan
