/*
 * Implements the chained setters and the equality of a pipeline description. Each setter has an
 * overload for temporaries that moves the new values in and then moves the whole description out,
 * and one for const objects that copies first and forwards to the other. Equality compares by
 * value, going through small helpers because the Vulkan structs have no comparison operator of
 * their own.
 */
#include "vulkan/records/pipeline_desc.h"

#include <algorithm>

namespace core::vulkan {

namespace {

// Immutable samplers are compared by address, so two bindings that point to separate arrays with
// the same samplers count as different.
bool same(const VkDescriptorSetLayoutBinding& a, const VkDescriptorSetLayoutBinding& b) {
    return a.binding == b.binding && a.descriptorType == b.descriptorType &&
           a.descriptorCount == b.descriptorCount && a.stageFlags == b.stageFlags &&
           a.pImmutableSamplers == b.pImmutableSamplers;
}

bool same(const VkPushConstantRange& a, const VkPushConstantRange& b) {
    return a.stageFlags == b.stageFlags && a.offset == b.offset && a.size == b.size;
}

bool same(const VkVertexInputBindingDescription& a, const VkVertexInputBindingDescription& b) {
    return a.binding == b.binding && a.stride == b.stride && a.inputRate == b.inputRate;
}

bool same(const VkVertexInputAttributeDescription& a, const VkVertexInputAttributeDescription& b) {
    return a.location == b.location && a.binding == b.binding && a.format == b.format &&
           a.offset == b.offset;
}

// Order counts: the same bindings listed in another order are unequal, and so are lists of
// different lengths.
bool same(const PipelineDesc::SetBindings& a, const PipelineDesc::SetBindings& b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return same(x, y); });
}

template <typename T>
bool same_vec(const std::vector<T>& a, const std::vector<T>& b) {
    return std::ranges::equal(a, b, [](const T& x, const T& y) { return same(x, y); });
}

// Keeps absent apart from present but empty: an absent list equals only another absent one, while
// two empty lists are equal. The presence test comes first so that neither side is dereferenced
// when it holds nothing.
template <typename T>
bool same_opt(const std::optional<std::vector<T>>& a, const std::optional<std::vector<T>>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || same_vec(*a, *b);
}

}  // namespace

// The result is a new object built by moving, so the description it was called on is left
// moved-from and should not be read afterwards. Both shaders become present even when the byte
// vectors are empty.
PipelineDesc PipelineDesc::with_shaders(Bytes vertex, Bytes fragment) && {
    vertex_spirv = std::move(vertex);
    fragment_spirv = std::move(fragment);
    return std::move(*this);
}

// The copy is a temporary, so the call picks the && overload and does not recurse into this one;
// the other const& setters work the same way.
PipelineDesc PipelineDesc::with_shaders(Bytes vertex, Bytes fragment) const& {
    return PipelineDesc(*this).with_shaders(std::move(vertex), std::move(fragment));
}

// Passing two empty vectors still marks the vertex input as present, which compares unequal to a
// description on which this was never called.
PipelineDesc PipelineDesc::with_vertex_input(
    std::vector<VkVertexInputBindingDescription> bindings,
    std::vector<VkVertexInputAttributeDescription> attributes) && {
    vertex_bindings = std::move(bindings);
    vertex_attributes = std::move(attributes);
    return std::move(*this);
}

PipelineDesc PipelineDesc::with_vertex_input(
    std::vector<VkVertexInputBindingDescription> bindings,
    std::vector<VkVertexInputAttributeDescription> attributes) const& {
    return PipelineDesc(*this).with_vertex_input(std::move(bindings), std::move(attributes));
}

PipelineDesc PipelineDesc::with_compute_shader(Bytes compute) && {
    compute_spirv = std::move(compute);
    return std::move(*this);
}

PipelineDesc PipelineDesc::with_compute_shader(Bytes compute) const& {
    return PipelineDesc(*this).with_compute_shader(std::move(compute));
}

PipelineDesc PipelineDesc::with_push_constants(std::vector<VkPushConstantRange> ranges) && {
    push_constant_ranges = std::move(ranges);
    return std::move(*this);
}

PipelineDesc PipelineDesc::with_push_constants(std::vector<VkPushConstantRange> ranges) const& {
    return PipelineDesc(*this).with_push_constants(std::move(ranges));
}

// With one entry in the list and index 2, the list grows to three, entry 1 stays empty and entry 2
// takes the bindings. The index is widened before adding 1, so with a 64-bit size_t the largest
// index does not wrap to 0 and skip the resize.
PipelineDesc PipelineDesc::with_set_layout(std::uint32_t index, SetBindings bindings) && {
    if (set_layout_bindings.size() < static_cast<std::size_t>(index) + 1) {
        set_layout_bindings.resize(static_cast<std::size_t>(index) + 1);
    }
    set_layout_bindings[index] = std::move(bindings);
    return std::move(*this);
}

PipelineDesc PipelineDesc::with_set_layout(std::uint32_t index, SetBindings bindings) const& {
    return PipelineDesc(*this).with_set_layout(index, std::move(bindings));
}

PipelineDesc PipelineDesc::with_name(std::string new_name) && {
    name = std::move(new_name);
    return std::move(*this);
}

PipelineDesc PipelineDesc::with_name(std::string new_name) const& {
    return PipelineDesc(*this).with_name(std::move(new_name));
}

// Covers every data member, the name included, so two descriptions that differ in name alone are
// unequal. A member added to the struct has to be added here by hand, or descriptions that differ
// in it alone will compare equal. Shader code is compared byte by byte, after the cheaper name and
// layout checks.
bool PipelineDesc::operator==(const PipelineDesc& other) const {
    return name == other.name &&
           std::ranges::equal(
               set_layout_bindings, other.set_layout_bindings,
               [](const SetBindings& a, const SetBindings& b) { return same(a, b); }) &&
           same_vec(push_constant_ranges, other.push_constant_ranges) &&
           vertex_spirv == other.vertex_spirv && fragment_spirv == other.fragment_spirv &&
           compute_spirv == other.compute_spirv &&
           same_opt(vertex_bindings, other.vertex_bindings) &&
           same_opt(vertex_attributes, other.vertex_attributes) &&
           depth_compare_op == other.depth_compare_op && cull_mode == other.cull_mode &&
           front_face == other.front_face && is_compute == other.is_compute &&
           alpha_blend == other.alpha_blend && depth_test == other.depth_test &&
           depth_write == other.depth_write && opaque_quad == other.opaque_quad &&
           polygon_mode == other.polygon_mode;
}

}  // namespace core::vulkan
