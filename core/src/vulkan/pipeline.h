#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/owned_handle.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace core::vulkan {

using PipelineLayoutHandle =
    OwnedHandle<VkPipelineLayout, &DeviceFunctions::vkDestroyPipelineLayout>;
using PipelineHandle = OwnedHandle<VkPipeline, &DeviceFunctions::vkDestroyPipeline>;

// Per set, the binding numbers it declares, in declaration order.
using SetBindingLists = std::vector<std::vector<std::uint32_t>>;
using SharedSetLayouts = std::vector<std::shared_ptr<DescriptorSetLayout>>;

// A pipeline layout (no flags) over the handles of `set_layouts` and the push-constant ranges.
util::Result<PipelineLayoutHandle> create_pipeline_layout(
    std::shared_ptr<Device> device, const SharedSetLayouts& set_layouts,
    std::span<const VkPushConstantRange> push_constant_ranges);

// A built graphics or compute pipeline with the layouts it was made from. One holder at a
// time: moved, never copied.
//
// Release order: the pipeline, the pipeline layout, then the set layouts (each destroyed by its
// last holder) and the device reference.
class Pipeline {
  public:
    static constexpr std::uint32_t kGraphicsBindPoint = 0;
    static constexpr std::uint32_t kComputeBindPoint = 1;

    // What a pipeline records beside its handles.
    struct Info {
        std::uint32_t bind_point = kGraphicsBindPoint;
        // The first per-vertex and per-instance binding of the vertex input, where frame
        // recording binds a render object's vertex and instance buffers.
        std::uint32_t vertex_binding = 0;
        std::uint32_t instance_binding = 1;
        bool alpha_blend = false;
        bool depth_write = false;
        // A draw of its unit square that covers the viewport replaces every sample there, so
        // whatever was drawn before it cannot show (see PipelineDesc::opaque_quad).
        bool hides_below = false;
        VkCullModeFlags cull_mode = VK_CULL_MODE_NONE;
        VkFrontFace front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    };

    Pipeline() = default;  // holds nothing
    Pipeline(SharedSetLayouts set_layouts, SetBindingLists set_bindings,
             std::vector<VkPushConstantRange> push_constant_ranges, PipelineLayoutHandle layout,
             PipelineHandle pipeline, Info info);

    Pipeline(Pipeline&& other) noexcept = default;
    Pipeline& operator=(Pipeline&& other) noexcept;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline() { release(); }

    VkPipeline pipeline() const { return pipeline_.handle(); }
    VkPipelineLayout layout() const { return layout_.handle(); }
    const std::shared_ptr<Device>& device() const { return layout_.shared_device(); }
    // Entry 0, when there is one, is the renderer's frame layout.
    const SharedSetLayouts& set_layouts() const { return set_layouts_; }
    const SetBindingLists& set_bindings() const { return set_bindings_; }
    const std::vector<VkPushConstantRange>& push_constant_ranges() const {
        return push_constant_ranges_;
    }
    std::uint32_t bind_point() const { return info_.bind_point; }
    std::uint32_t vertex_binding() const { return info_.vertex_binding; }
    std::uint32_t instance_binding() const { return info_.instance_binding; }
    bool alpha_blend() const { return info_.alpha_blend; }
    const Info& info() const { return info_; }

  private:
    void release() noexcept;

    // Declared in the reverse of the release order, so that a default move and the
    // destructor agree with it.
    SharedSetLayouts set_layouts_;
    SetBindingLists set_bindings_;
    std::vector<VkPushConstantRange> push_constant_ranges_;
    PipelineLayoutHandle layout_;
    PipelineHandle pipeline_;
    Info info_;
};

}  // namespace core::vulkan
