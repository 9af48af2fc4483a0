/*
 * Creates pipeline layouts and tears down a Pipeline in a fixed order. The destructor and move
 * assignment share release(), so a replaced pipeline goes the same way as one that leaves scope.
 */
#include "vulkan/pipeline.h"

#include <utility>

namespace core::vulkan {

util::Result<PipelineLayoutHandle> create_pipeline_layout(
    std::shared_ptr<Device> device, const SharedSetLayouts& set_layouts,
    std::span<const VkPushConstantRange> push_constant_ranges) {
    // Vulkan reads one contiguous array of raw handles, which must live until the create call
    // returns. Every entry of set_layouts must be non-null, as each is dereferenced.
    std::vector<VkDescriptorSetLayout> handles;
    handles.reserve(set_layouts.size());
    for (const auto& layout : set_layouts) {
        handles.push_back(layout->handle());
    }
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = static_cast<std::uint32_t>(handles.size());
    info.pSetLayouts = handles.data();
    info.pushConstantRangeCount = static_cast<std::uint32_t>(push_constant_ranges.size());
    info.pPushConstantRanges = push_constant_ranges.data();
    VkPipelineLayout layout = VK_NULL_HANDLE;
    const VkResult result =
        device->fns().vkCreatePipelineLayout(device->handle(), &info, nullptr, &layout);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    // The device is moved only now because the create call above still needed it.
    return PipelineLayoutHandle(std::move(device), layout);
}

Pipeline::Pipeline(SharedSetLayouts set_layouts, SetBindingLists set_bindings,
                   std::vector<VkPushConstantRange> push_constant_ranges,
                   PipelineLayoutHandle layout, PipelineHandle pipeline, Info info)
    : set_layouts_(std::move(set_layouts)),
      set_bindings_(std::move(set_bindings)),
      push_constant_ranges_(std::move(push_constant_ranges)),
      layout_(std::move(layout)),
      pipeline_(std::move(pipeline)),
      info_(info) {}

Pipeline& Pipeline::operator=(Pipeline&& other) noexcept {
    if (this != &other) {
        // Assigning member by member without this would drop the old set layouts first, ahead of
        // the pipeline and layout built from them.
        release();
        set_layouts_ = std::move(other.set_layouts_);
        set_bindings_ = std::move(other.set_bindings_);
        push_constant_ranges_ = std::move(other.push_constant_ranges_);
        layout_ = std::move(other.layout_);
        pipeline_ = std::move(other.pipeline_);
        // Info is copied, so the source keeps its old values although its handles are now null.
        info_ = other.info_;
    }
    return *this;
}

void Pipeline::release() noexcept {
    pipeline_.reset();
    layout_.reset();
    set_layouts_.clear();
    set_bindings_.clear();
    push_constant_ranges_.clear();
}

}  // namespace core::vulkan
