/*
 * Checks the Vulkan binding and attribute descriptions that the vertex and instance layouts
 * produce. The caller picks the binding and location numbers, while each layout supplies its own
 * stride, input rate, formats and offsets. These must match the bytes in the buffers, or the GPU
 * reads the wrong data.
 */
#include "vulkan/records/vertex_layouts.h"

#include <gtest/gtest.h>

#include <tuple>

namespace core::vulkan {
namespace {

using Attr = std::tuple<std::uint32_t, std::uint32_t, VkFormat, std::uint32_t>;

// The Vulkan struct has no equality operator, so its fields are copied into tuples that can be
// compared as whole lists, in order.
std::vector<Attr> attrs(const std::vector<VkVertexInputAttributeDescription>& in) {
    std::vector<Attr> out;
    for (const auto& a : in) {
        out.emplace_back(a.location, a.binding, a.format, a.offset);
    }
    return out;
}

// A failed ASSERT leaves only this helper, but it does so before got[0] is read from an empty
// list.
void expect_binding(const std::vector<VkVertexInputBindingDescription>& got, std::uint32_t b,
                    std::uint32_t stride, VkVertexInputRate rate) {
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].binding, b);
    EXPECT_EQ(got[0].stride, stride);
    EXPECT_EQ(got[0].inputRate, rate);
}

TEST(VertexLayoutsTest, BindingDescriptions) {
    constexpr auto V = VK_VERTEX_INPUT_RATE_VERTEX;
    constexpr auto I = VK_VERTEX_INPUT_RATE_INSTANCE;
    expect_binding(VertexPos::binding_description(3), 3, 12, V);
    expect_binding(VertexPosTex::binding_description(0), 0, 20, V);
    expect_binding(VertexPosColor::binding_description(1), 1, 32, V);
    expect_binding(VertexVec4x3::binding_description(2), 2, 48, V);
    expect_binding(InstanceVec3::binding_description(1), 1, 12, I);
    expect_binding(InstanceVec4x2::binding_description(1), 1, 32, I);
}

TEST(VertexLayoutsTest, AttributeDescriptions) {
    constexpr auto F3 = VK_FORMAT_R32G32B32_SFLOAT;
    constexpr auto F4 = VK_FORMAT_R32G32B32A32_SFLOAT;
    EXPECT_EQ(attrs(VertexPos::attribute_descriptions(1, 4)), (std::vector<Attr>{{4, 1, F3, 0}}));
    EXPECT_EQ(attrs(VertexPosTex::attribute_descriptions(0, 0, 1)),
              (std::vector<Attr>{{0, 0, F3, 0}, {1, 0, VK_FORMAT_R32G32_SFLOAT, 12}}));
    // The colour starts at 16 although the position ends at 12. The 4 bytes between are padding,
    // which makes the stride 32 instead of 28.
    EXPECT_EQ(attrs(VertexPosColor::attribute_descriptions(2, 0, 1)),
              (std::vector<Attr>{{0, 2, F3, 0}, {1, 2, F4, 16}}));
    EXPECT_EQ(attrs(VertexVec4x3::attribute_descriptions(0, 5, 6, 7)),
              (std::vector<Attr>{{5, 0, F4, 0}, {6, 0, F4, 16}, {7, 0, F4, 32}}));
    EXPECT_EQ(attrs(InstanceVec4x2::attribute_descriptions(1, 2, 3)),
              (std::vector<Attr>{{2, 1, F4, 0}, {3, 1, F4, 16}}));
}

}  // namespace
}  // namespace core::vulkan
