#pragma once

// The core header only: vulkan.h would drag in the window-system headers (Xlib or windows.h)
// and their macros into every file that describes a pipeline.
#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <vector>

// Vertex-input descriptions of the vertex and instance record formats. Offsets are byte offsets
// inside one record of the GPU buffer; every attribute uses the binding number it is given.
namespace core::vulkan {

namespace vertex_layout_detail {

inline std::vector<VkVertexInputBindingDescription> binding(std::uint32_t b, std::uint32_t stride,
                                                            VkVertexInputRate rate) {
    return {VkVertexInputBindingDescription{b, stride, rate}};
}

inline VkVertexInputAttributeDescription attribute(std::uint32_t location, std::uint32_t b,
                                                   VkFormat format, std::uint32_t offset) {
    return VkVertexInputAttributeDescription{location, b, format, offset};
}

}  // namespace vertex_layout_detail

// Position: three floats.
struct VertexPos {
    static constexpr std::uint32_t kStride = 12;

    static std::vector<VkVertexInputBindingDescription> binding_description(std::uint32_t b) {
        return vertex_layout_detail::binding(b, kStride, VK_VERTEX_INPUT_RATE_VERTEX);
    }
    static std::vector<VkVertexInputAttributeDescription> attribute_descriptions(
        std::uint32_t b, std::uint32_t pos_location) {
        return {vertex_layout_detail::attribute(pos_location, b, VK_FORMAT_R32G32B32_SFLOAT, 0)};
    }
};

// Position (three floats) and texture coordinate (two floats): the quad meshes of the scenes.
struct VertexPosTex {
    static constexpr std::uint32_t kStride = 20;

    static std::vector<VkVertexInputBindingDescription> binding_description(std::uint32_t b) {
        return vertex_layout_detail::binding(b, kStride, VK_VERTEX_INPUT_RATE_VERTEX);
    }
    static std::vector<VkVertexInputAttributeDescription> attribute_descriptions(
        std::uint32_t b, std::uint32_t pos_location, std::uint32_t tex_location) {
        return {vertex_layout_detail::attribute(pos_location, b, VK_FORMAT_R32G32B32_SFLOAT, 0),
                vertex_layout_detail::attribute(tex_location, b, VK_FORMAT_R32G32_SFLOAT, 12)};
    }
};

// Position (three floats at 0) and colour (four floats at 16); bytes 12 to 15 are padding.
struct VertexPosColor {
    static constexpr std::uint32_t kStride = 32;

    static std::vector<VkVertexInputBindingDescription> binding_description(std::uint32_t b) {
        return vertex_layout_detail::binding(b, kStride, VK_VERTEX_INPUT_RATE_VERTEX);
    }
    static std::vector<VkVertexInputAttributeDescription> attribute_descriptions(
        std::uint32_t b, std::uint32_t pos_location, std::uint32_t color_location) {
        return {
            vertex_layout_detail::attribute(pos_location, b, VK_FORMAT_R32G32B32_SFLOAT, 0),
            vertex_layout_detail::attribute(color_location, b, VK_FORMAT_R32G32B32A32_SFLOAT, 16)};
    }
};

// Three four-float vectors per vertex.
struct VertexVec4x3 {
    static constexpr std::uint32_t kStride = 48;

    static std::vector<VkVertexInputBindingDescription> binding_description(std::uint32_t b) {
        return vertex_layout_detail::binding(b, kStride, VK_VERTEX_INPUT_RATE_VERTEX);
    }
    static std::vector<VkVertexInputAttributeDescription> attribute_descriptions(
        std::uint32_t b, std::uint32_t location0, std::uint32_t location1,
        std::uint32_t location2) {
        return {vertex_layout_detail::attribute(location0, b, VK_FORMAT_R32G32B32A32_SFLOAT, 0),
                vertex_layout_detail::attribute(location1, b, VK_FORMAT_R32G32B32A32_SFLOAT, 16),
                vertex_layout_detail::attribute(location2, b, VK_FORMAT_R32G32B32A32_SFLOAT, 32)};
    }
};

// One 12-byte record per instance; its users declare their own attributes.
struct InstanceVec3 {
    static constexpr std::uint32_t kStride = 12;

    static std::vector<VkVertexInputBindingDescription> binding_description(std::uint32_t b) {
        return vertex_layout_detail::binding(b, kStride, VK_VERTEX_INPUT_RATE_INSTANCE);
    }
};

// Two four-float vectors per instance.
struct InstanceVec4x2 {
    static constexpr std::uint32_t kStride = 32;

    static std::vector<VkVertexInputBindingDescription> binding_description(std::uint32_t b) {
        return vertex_layout_detail::binding(b, kStride, VK_VERTEX_INPUT_RATE_INSTANCE);
    }
    static std::vector<VkVertexInputAttributeDescription> attribute_descriptions(
        std::uint32_t b, std::uint32_t location0, std::uint32_t location1) {
        return {vertex_layout_detail::attribute(location0, b, VK_FORMAT_R32G32B32A32_SFLOAT, 0),
                vertex_layout_detail::attribute(location1, b, VK_FORMAT_R32G32B32A32_SFLOAT, 16)};
    }
};

}  // namespace core::vulkan
