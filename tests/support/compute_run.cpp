/*
 * Runs a compute shader once over buffers supplied by a test. run builds a descriptor set layout
 * from the bindings, allocates and fills a set, and hands both to run_in_set, which creates the
 * pipeline, records the dispatch and submits it. Callers with a set of their own enter at
 * run_in_set directly. Vulkan objects are created anew for each dispatch, while the descriptor
 * allocator is shared by all runs of one runner. Failures end in a panic, so no caller has to
 * check a result.
 */
#include "support/compute_run.h"

#include "util/panic.h"
#include "vulkan/compute_pipeline.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/shader_module.h"

namespace korvel_test {

using namespace core::vulkan;

namespace {

DescriptorPoolAllocator make_sets(std::shared_ptr<Device> device) {
    auto sets = DescriptorPoolAllocator::create(std::move(device));
    if (!sets.ok()) {
        core::util::panic("compute test descriptor pool failed");
    }
    return std::move(sets).value();
}

}  // namespace

// The command pool is kept by reference and must outlive the runner. The device is shared, both by
// the runner and by its descriptor allocator.
ComputeRunner::ComputeRunner(std::shared_ptr<Device> device, const CommandPool& pool, Queue queue)
    : device_(device), pool_(pool), queue_(queue), sets_(make_sets(device)) {}

void ComputeRunner::run(std::span<const std::uint8_t> spirv,
                        const std::vector<ComputeBinding>& bindings, std::uint32_t push_range,
                        std::span<const std::uint8_t> push, std::array<std::uint32_t, 3> groups) {
    std::vector<VkDescriptorSetLayoutBinding> layout_bindings;
    std::vector<std::uint32_t> numbers;
    // Each binding becomes a single descriptor visible to the compute stage. The numbers are
    // collected alongside because pipeline creation wants them as well as the layout.
    for (const ComputeBinding& b : bindings) {
        layout_bindings.push_back({b.binding, b.type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        numbers.push_back(b.binding);
    }
    auto layout = DescriptorSetLayout::create(device_, layout_bindings);
    if (!layout.ok()) {
        core::util::panic("compute test layout failed");
    }
    auto shared_layout = std::make_shared<DescriptorSetLayout>(std::move(layout).value());
    auto set = sets_.allocate(shared_layout->handle());
    if (!set.ok()) {
        core::util::panic("compute test set failed");
    }
    // The set has to be filled before it is bound for the dispatch. Each buffer is bound over its
    // full size, and its pointer must not be null, although null is the default in ComputeBinding.
    for (const ComputeBinding& b : bindings) {
        const VkDescriptorBufferInfo info{b.buffer->handle(), 0, b.buffer->size()};
        write_buffer_descriptor(*set, *device_, b.binding, b.type, {&info, 1});
    }
    run_in_set(spirv, shared_layout, numbers, *set, push_range, push, groups);
}

void ComputeRunner::run_in_set(std::span<const std::uint8_t> spirv,
                               std::shared_ptr<DescriptorSetLayout> layout,
                               std::vector<std::uint32_t> numbers, VkDescriptorSet set,
                               std::uint32_t push_range, std::span<const std::uint8_t> push,
                               std::array<std::uint32_t, 3> groups) {
    auto module = create_owned_shader_module(device_, spirv);
    if (!module.ok()) {
        core::util::panic("compute test module failed");
    }
    // A push_range of 0 declares no range at all, since Vulkan does not allow an empty one. In
    // that case push must be empty too; otherwise it has to fit within push_range.
    std::vector<VkPushConstantRange> ranges;
    if (push_range > 0) {
        ranges.push_back({VK_SHADER_STAGE_COMPUTE_BIT, 0, push_range});
    }
    auto pipeline = create_compute_pipeline({VK_SHADER_STAGE_COMPUTE_BIT, module->handle(), "main"},
                                            device_, {layout}, {numbers}, ranges);
    if (!pipeline.ok()) {
        core::util::panic("compute test pipeline failed");
    }
    const DeviceFunctions& fns = device_->fns();
    // The lambda refers to locals of this function, and the pipeline is destroyed on return, so
    // the commands must have finished by the time this call comes back.
    const auto ran = run_single_time_commands(pool_, queue_, [&](const CommandRecorder& r) {
        const VkCommandBuffer cmd = r.handle();
        fns.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline());
        VkDescriptorSet handle = set;
        fns.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->layout(), 0, 1,
                                    &handle, 0, nullptr);
        if (!push.empty()) {
            fns.vkCmdPushConstants(cmd, pipeline->layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0,
                                   static_cast<std::uint32_t>(push.size()), push.data());
        }
        fns.vkCmdDispatch(cmd, groups[0], groups[1], groups[2]);
        // Makes the shader's writes visible to the host, so that read_all can read results
        // afterwards. Coherent memory saves explicit invalidation but does not replace this
        // dependency.
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr,
                                VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT};
        fns.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                 VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0,
                                 nullptr);
    });
    if (!ran.ok()) {
        core::util::panic("compute test submission failed");
    }
}

// Host-visible, coherent memory lets a test fill and read the buffer without a staging copy; the
// transfer usages also allow GPU copies in both directions. The fill gives the shader defined
// contents to start from.
std::shared_ptr<Buffer> storage_buffer(std::shared_ptr<Device> device, std::uint64_t size,
                                       std::uint8_t fill) {
    auto buffer =
        Buffer::create(std::move(device), size,
                       VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                           VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!buffer.ok()) {
        core::util::panic("test storage buffer failed");
    }
    auto shared = std::make_shared<Buffer>(std::move(buffer).value());
    std::vector<std::uint8_t> bytes(size, fill);
    if (!shared->upload_bytes(bytes).ok()) {
        core::util::panic("test storage buffer upload failed");
    }
    return shared;
}

}  // namespace korvel_test
