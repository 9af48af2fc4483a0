#pragma once

// The core header only: vulkan.h would drag in the window-system headers (Xlib or windows.h)
// and their macros into every file that describes a pipeline.
#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core::vulkan {

// Plain-data description of one graphics or compute pipeline. It holds no GPU object, so it can
// be copied, sent to the render thread and kept for rebuilds after a shader replacement.
struct PipelineDesc {
    using Bytes = std::vector<std::uint8_t>;
    using SetBindings = std::vector<VkDescriptorSetLayoutBinding>;

    std::string name;
    // One entry per descriptor set in set order. Entry 0 is never read (set 0 is the renderer's
    // frame layout) but has to exist so that the next entry is set 1.
    std::vector<SetBindings> set_layout_bindings;
    std::vector<VkPushConstantRange> push_constant_ranges;
    // Absent and present-but-empty differ: a build requires the fields it uses to be present.
    std::optional<Bytes> vertex_spirv;
    std::optional<Bytes> fragment_spirv;
    std::optional<Bytes> compute_spirv;
    std::optional<std::vector<VkVertexInputBindingDescription>> vertex_bindings;
    std::optional<std::vector<VkVertexInputAttributeDescription>> vertex_attributes;
    VkCompareOp depth_compare_op = VK_COMPARE_OP_ALWAYS;
    VkCullModeFlags cull_mode = VK_CULL_MODE_BACK_BIT;
    VkFrontFace front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    bool is_compute = false;
    bool alpha_blend = false;
    bool depth_test = false;
    bool depth_write = false;
    // A promise of its shaders: the vertex shader places the mesh's first three floats by
    // proj * view * model (the frame block's matrices, the object block's leading matrix) and
    // the fragment shader writes every fragment. Without blending or a depth test, a unit
    // square drawn with it over the whole target hides what was drawn before.
    bool opaque_quad = false;
    // Holds the VkPolygonMode number (FILL = 0).
    std::uint8_t polygon_mode = 0;

    PipelineDesc() = default;
    explicit PipelineDesc(std::string pipeline_name) : name(std::move(pipeline_name)) {}

    // Same as the constructor; reads better at the head of a setter chain.
    static PipelineDesc create(std::string pipeline_name) {
        return PipelineDesc(std::move(pipeline_name));
    }

    // Setters replace exactly the fields they name and return the description so that set-ups
    // chain them. The rvalue overloads move; the const& overloads work on a copy.
    PipelineDesc with_shaders(Bytes vertex, Bytes fragment) &&;
    PipelineDesc with_shaders(Bytes vertex, Bytes fragment) const&;

    PipelineDesc with_vertex_input(std::vector<VkVertexInputBindingDescription> bindings,
                                   std::vector<VkVertexInputAttributeDescription> attributes) &&;
    PipelineDesc with_vertex_input(
        std::vector<VkVertexInputBindingDescription> bindings,
        std::vector<VkVertexInputAttributeDescription> attributes) const&;

    // Does not set is_compute: a set-up that wants a compute pipeline sets it itself.
    PipelineDesc with_compute_shader(Bytes compute) &&;
    PipelineDesc with_compute_shader(Bytes compute) const&;

    PipelineDesc with_push_constants(std::vector<VkPushConstantRange> ranges) &&;
    PipelineDesc with_push_constants(std::vector<VkPushConstantRange> ranges) const&;

    // Grows the set list with empty entries up to index + 1, then replaces entry `index`.
    // Entries beyond the index are kept.
    PipelineDesc with_set_layout(std::uint32_t index, SetBindings bindings) &&;
    PipelineDesc with_set_layout(std::uint32_t index, SetBindings bindings) const&;

    PipelineDesc with_name(std::string new_name) &&;
    PipelineDesc with_name(std::string new_name) const&;

    // Every member is an owning value, so a copy is already deep; the name says so at the call.
    PipelineDesc clone() const { return *this; }

    bool operator==(const PipelineDesc& other) const;
};

}  // namespace core::vulkan
