/*
 * Tests a pipeline description that is built up by chained with_ calls and compared by value. The
 * tests follow it from its defaults, through setters that change only their own part, to a clone
 * that can be edited without touching its source. Optional parts keep "not set" apart from "set
 * but empty", and several checks rest on that difference.
 */
#include "vulkan/records/pipeline_desc.h"

#include <gtest/gtest.h>

namespace core::vulkan {
namespace {

VkDescriptorSetLayoutBinding ubo_binding(std::uint32_t binding) {
    return {binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
            VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
}

// The numeric defaults are compared as plain values, so a changed default fails here even if the
// constructor and create() still agree with each other.
TEST(PipelineDescTest, NewDescriptionHasDefaults) {
    const PipelineDesc d("fireflies_pipeline");
    EXPECT_EQ(d.name, "fireflies_pipeline");
    EXPECT_TRUE(d.set_layout_bindings.empty());
    EXPECT_TRUE(d.push_constant_ranges.empty());
    EXPECT_FALSE(d.vertex_spirv || d.fragment_spirv || d.compute_spirv);
    EXPECT_FALSE(d.vertex_bindings || d.vertex_attributes);
    EXPECT_EQ(d.depth_compare_op, 7);
    EXPECT_EQ(d.cull_mode, 2u);
    EXPECT_EQ(d.front_face, 0);
    EXPECT_FALSE(d.is_compute || d.alpha_blend || d.depth_test || d.depth_write);
    EXPECT_EQ(d.polygon_mode, 0);
    EXPECT_EQ(PipelineDesc::create("fireflies_pipeline"), d);
}

// The position in set_layout_bindings is the set number. Setting set 2 on an empty description
// therefore grows the list to three, with empty entries for sets 0 and 1.
TEST(PipelineDescTest, SetLayoutGrowsAndReplacesOneEntry) {
    PipelineDesc d = PipelineDesc("p").with_set_layout(2, {ubo_binding(0)});
    ASSERT_EQ(d.set_layout_bindings.size(), 3u);
    EXPECT_TRUE(d.set_layout_bindings[0].empty());
    EXPECT_TRUE(d.set_layout_bindings[1].empty());
    ASSERT_EQ(d.set_layout_bindings[2].size(), 1u);

    // The description is moved through the setter and assigned back. Set 1 is filled in and set 0
    // replaced, while the size stays 3 and set 2 keeps its binding.
    d = std::move(d).with_set_layout(1, {ubo_binding(0), ubo_binding(1)});
    d = std::move(d).with_set_layout(0, {ubo_binding(5)});
    ASSERT_EQ(d.set_layout_bindings.size(), 3u);
    EXPECT_EQ(d.set_layout_bindings[0][0].binding, 5u);
    EXPECT_EQ(d.set_layout_bindings[1].size(), 2u);
    EXPECT_EQ(d.set_layout_bindings[2].size(), 1u);
}

TEST(PipelineDescTest, SettersTouchOnlyTheirFields) {
    const PipelineDesc base = PipelineDesc("p").with_compute_shader({1, 2, 3, 4});
    EXPECT_FALSE(base.is_compute);  // the set-up decides that itself
    EXPECT_EQ(base.compute_spirv, (PipelineDesc::Bytes{1, 2, 3, 4}));

    const PipelineDesc d = base.with_shaders({}, {})
                               .with_push_constants({{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16}})
                               .with_name("q");
    // Empty shaders are present, which is what a build checks.
    ASSERT_TRUE(d.vertex_spirv && d.fragment_spirv);
    EXPECT_TRUE(d.vertex_spirv->empty());
    EXPECT_EQ(d.compute_spirv, base.compute_spirv);
    EXPECT_FALSE(d.is_compute);
    EXPECT_EQ(d.name, "q");
    ASSERT_EQ(d.push_constant_ranges.size(), 1u);
    EXPECT_EQ(d.push_constant_ranges[0].size, 16u);
    // The const& overloads leave their source alone.
    EXPECT_EQ(base.name, "p");
    EXPECT_FALSE(base.vertex_spirv);

    // Empty vertex input still counts as present, so v differs from d although neither holds a
    // binding or an attribute.
    const PipelineDesc v = d.with_vertex_input({}, {});
    EXPECT_TRUE(v.vertex_bindings && v.vertex_attributes);
    EXPECT_NE(v, d);
}

TEST(PipelineDescTest, CloneSharesNoStorage) {
    const PipelineDesc original = PipelineDesc("p")
                                      .with_shaders({1, 2}, {3, 4})
                                      .with_set_layout(1, {ubo_binding(0)})
                                      .with_vertex_input({{0, 20, VK_VERTEX_INPUT_RATE_VERTEX}},
                                                         {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}});
    // The writes below go through an optional byte vector, a nested vector and an optional struct
    // vector. Storage shared at any of these places would show up in the original.
    PipelineDesc copy = original.clone();
    EXPECT_EQ(copy, original);
    (*copy.vertex_spirv)[0] = 9;
    copy.set_layout_bindings[1][0].binding = 7;
    (*copy.vertex_bindings)[0].stride = 32;
    EXPECT_EQ((*original.vertex_spirv)[0], 1);
    EXPECT_EQ(original.set_layout_bindings[1][0].binding, 0u);
    EXPECT_EQ((*original.vertex_bindings)[0].stride, 20u);
    EXPECT_NE(copy, original);
}

}  // namespace
}  // namespace core::vulkan
