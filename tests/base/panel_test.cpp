/*
 * Checks a Panel through what it writes into a Scene, without drawing anything. A test sets fills,
 * borders, radius or opacity, passes a UiNode to update(), and reads back the uniform block and
 * transform of the panel's entity. Fades are timed by a clock that the tests advance by hand, so
 * each expected colour follows from the elapsed time. The last tests compare the C++ uniform
 * struct with the block in the compiled shaders and check the easing curve by itself.
 */
#include "base/panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "embedded/base_shaders.h"
#include "engine/camera_orthographic.h"
#include "engine/scene.h"
#include "support/manual_ui_clock.h"
#include "support/spirv_blocks.h"

namespace core::base {
namespace {

using namespace std::chrono_literals;

constexpr Rgba kRed{1, 0, 0, 1};
constexpr Rgba kGreen{0, 1, 0, 1};
constexpr Rgba kBlue{0, 0, 1, 1};

// The two rectangles differ in y, 20 against 15, so a test can tell that the panel is placed by
// visual_rect and not by layout_rect.
UiNode node_in_state(std::int32_t state, float scale = 1.0f) {
    UiNode node;
    node.state = state;
    node.scale = scale;
    node.layout_rect = {10, 20, 100, 50};
    node.visual_rect = {10, 15, 100, 50};
    return node;
}

class PanelTest : public ::testing::Test {
  protected:
    // Updates the panel and returns the block its entity now holds. The entity must still be in
    // the scene, because the lookup is dereferenced unchecked.
    PanelUniforms drawn(Panel& panel, const UiNode& node) {
        panel.update(scene, node);
        PanelUniforms block;
        const auto& bytes = scene.find_entity(panel.entity_id())->uniforms;
        EXPECT_EQ(bytes.size(), sizeof(block));
        // A size mismatch is only recorded by the EXPECT above, as ASSERT can't be used in a
        // function that returns a value. The smaller size therefore keeps the copy within both
        // buffers.
        std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof(block)));
        return block;
    }

    engine::Scene scene{1, engine::CameraOrthographic(0, 0, 100, 100, -1, 1, 0, true)};
    korvel_test::ManualUiClock time;
};

TEST_F(PanelTest, PanelsShareOneMeshAndPipelinePerScene) {
    Panel first(scene);
    Panel second(scene);
    EXPECT_NE(first.entity_id(), second.entity_id());
    ASSERT_EQ(scene.meshes.count(kPanelMeshName), 1u);
    ASSERT_EQ(scene.pipelines.count(kPanelPipelineName), 1u);
    const engine::Mesh& mesh = scene.meshes.at(kPanelMeshName);
    EXPECT_EQ(mesh.vertex_count, 4u);
    EXPECT_EQ(mesh.vertex_stride, 20u);
    // Two triangles that share the edge between vertices 1 and 2.
    EXPECT_EQ(*mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    const auto& desc = scene.pipelines.at(kPanelPipelineName);
    EXPECT_EQ(desc.cull_mode, VkCullModeFlags{VK_CULL_MODE_FRONT_BIT});
    EXPECT_EQ(desc.front_face, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    EXPECT_EQ(desc.depth_compare_op, VK_COMPARE_OP_ALWAYS);
    EXPECT_TRUE(desc.alpha_blend);
    EXPECT_FALSE(desc.depth_test || desc.depth_write);
    ASSERT_EQ(desc.set_layout_bindings.size(), 2u);
    // Set 0 stays empty and the panel's own block sits alone in set 1, the set in which the shader
    // test at the end expects ObjectUBO.
    EXPECT_TRUE(desc.set_layout_bindings[0].empty());
    ASSERT_EQ(desc.set_layout_bindings[1].size(), 1u);
    EXPECT_EQ(desc.set_layout_bindings[1][0].descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    const auto* entity = scene.find_entity(first.entity_id());
    ASSERT_NE(entity, nullptr);
    EXPECT_FALSE(entity->casts_shadow || entity->receives_shadow);
    EXPECT_EQ(entity->mesh, kPanelMeshName);

    first.remove_entity(scene);
    EXPECT_EQ(scene.find_entity(first.entity_id()), nullptr);
    first.update(scene, node_in_state(kNodeIdle));  // no entity: nothing to write
}

TEST_F(PanelTest, FillOfTheHighestStateAtOrBelowTheNodes) {
    Panel panel(scene);
    panel.set_color_at_once(kNodeIdle, kRed);
    panel.set_color_at_once(kNodePressed, kBlue);
    struct Case {
        std::int32_t state;
        Rgba fill;
    };
    // Hover has no fill of its own and falls back to idle. Inert lies below both fills, so nothing
    // matches and the colour is all zeros.
    for (const Case& c : {Case{kNodeIdle, kRed}, Case{kNodeHover, kRed}, Case{kNodePressed, kBlue},
                          Case{kNodeInert, Rgba{}}}) {
        SCOPED_TRACE(c.state);
        const PanelUniforms block = drawn(panel, node_in_state(c.state));
        EXPECT_EQ(block.color, glm::vec4(c.fill[0], c.fill[1], c.fill[2], c.fill[3]));
    }

    // Fills all above the node's state leave it transparent.
    Panel upper(scene);
    upper.set_color_at_once(kNodeHover, kGreen);
    EXPECT_EQ(drawn(upper, node_in_state(kNodeIdle)).color, glm::vec4(0));
}

TEST_F(PanelTest, BorderOfTheHighestStateScaledByTheNode) {
    Panel panel(scene);
    // Hover is set before idle, so the choice has to go by state and not by the order of the
    // calls.
    panel.set_border(kNodeHover, {2, 2, 2, 2}, kGreen);
    panel.set_border(kNodeIdle, {1, 2, 3, 4}, kRed);
    EXPECT_EQ(drawn(panel, node_in_state(kNodeInert)).border_thickness, glm::vec4(0));
    const PanelUniforms idle = drawn(panel, node_in_state(kNodeIdle, 2));
    EXPECT_EQ(idle.border_thickness, glm::vec4(2, 4, 6, 8));
    EXPECT_EQ(idle.border_color, glm::vec4(1, 0, 0, 1));
    const PanelUniforms pressed = drawn(panel, node_in_state(kNodePressed, 1.5f));
    EXPECT_EQ(pressed.border_thickness, glm::vec4(3));  // a 2 px border at scale 1.5
    EXPECT_EQ(pressed.border_color, glm::vec4(0, 1, 0, 1));

    // A border colour for a new state starts 1 px thick.
    panel.set_border_color(kNodePressed, kBlue);
    EXPECT_EQ(drawn(panel, node_in_state(kNodePressed)).border_thickness, glm::vec4(1));
}

TEST_F(PanelTest, BlockAndPlacement) {
    Panel panel(scene);
    panel.set_color_at_once(kNodeIdle, kRed);
    panel.set_corner_radius(-4);
    EXPECT_EQ(panel.corner_radius(), 0.0f);
    panel.set_corner_radius(6);
    const PanelUniforms block = drawn(panel, node_in_state(kNodeIdle, 2));
    // The size comes from the node's rectangle unscaled, while the radius is multiplied by the
    // node's scale: 6 * 2 = 12.
    EXPECT_EQ(block.dim, glm::vec4(100, 50, 0, 0));
    EXPECT_EQ(block.rect_render, glm::vec4(10, 15, 100, 50));
    EXPECT_EQ(block.corner_radius, glm::vec4(12));
    const auto& t = scene.find_entity(panel.entity_id())->transform;
    EXPECT_EQ(t.translation, glm::vec3(10, 15, 1));
    EXPECT_EQ(t.scale, glm::vec3(100, 50, 1));
}

TEST_F(PanelTest, AnUnchangedPanelIsWrittenOnce) {
    Panel panel(scene);
    panel.set_color_at_once(kNodeIdle, kRed);
    engine::Entity& entity = *scene.find_entity(panel.entity_id());
    panel.update(scene, node_in_state(kNodeIdle));
    ASSERT_TRUE(entity.uniforms_dirty && entity.transform.dirty);
    // Both flags are cleared by hand, so a flag found set after the next update was set by that
    // update. Moving the node by one pixel changes both the block and the translation, which marks
    // both again.
    entity.uniforms_dirty = false;
    entity.transform.dirty = false;
    panel.update(scene, node_in_state(kNodeIdle));
    EXPECT_FALSE(entity.uniforms_dirty || entity.transform.dirty);
    UiNode moved = node_in_state(kNodeIdle);
    moved.visual_rect.y += 1;
    panel.update(scene, moved);
    EXPECT_TRUE(entity.uniforms_dirty && entity.transform.dirty);
}

TEST_F(PanelTest, ColourChangesFadeOverAnEaseOut) {
    Panel panel(scene, time.clock());
    panel.set_color_at_once(kNodeIdle, {0, 0, 0, 1});
    panel.set_color(kNodeIdle, {1, 1, 1, 1});
    ASSERT_TRUE(panel.is_animating());
    struct Step {
        double at;     // seconds since the change
        float shown;   // of the way
        bool running;  // still animating afterwards
    };
    // The fade lasts 0.18 s and eases out cubically: at 0.09 s half the time is gone, and 1 -
    // 0.5^3 = 0.875 of the way is shown.
    const std::vector<Step> steps = {
        {0.0, 0.0f, true}, {0.09, 0.875f, true}, {0.17, 0.999826f, true}, {0.18, 1.0f, false}};
    double elapsed = 0.0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        // The steps hold times since the change, but the clock takes increments.
        time.advance(std::chrono::duration<double>(step.at - elapsed));
        elapsed = step.at;
        const PanelUniforms block = drawn(panel, node_in_state(kNodeIdle));
        EXPECT_NEAR(block.color.r, step.shown, 1e-4);
        EXPECT_EQ(block.color.a, 1.0f);
        EXPECT_EQ(panel.is_animating(), step.running);
    }

    // The same colour again starts nothing; a change mid-way starts from what is shown.
    panel.set_color(kNodeIdle, {1, 1, 1, 1});
    EXPECT_FALSE(panel.is_animating());
    panel.set_color(kNodeIdle, {0, 0, 0, 1});
    time.advance(90ms);
    drawn(panel, node_in_state(kNodeIdle));
    panel.set_color(kNodeIdle, {1, 0, 0, 1});
    // After 90 ms green has gone 0.875 of the way from 1 to 0. The new fade starts at that 0.125,
    // so the colour doesn't jump.
    EXPECT_NEAR(panel.fills()[0].from[1], 0.125f, 1e-4);

    // Borders fade the same way.
    panel.set_border(kNodeIdle, {1, 1, 1, 1}, {0, 0, 0, 1});
    panel.set_border_color(kNodeIdle, {0, 0, 1, 1});
    time.advance(90ms);
    EXPECT_NEAR(drawn(panel, node_in_state(kNodeIdle)).border_color.b, 0.875f, 1e-4);
}

TEST_F(PanelTest, OpacityScalesEveryColourAtOnce) {
    Panel panel(scene, time.clock());
    panel.set_color_at_once(kNodeIdle, {1, 1, 1, 0.8f});
    panel.set_border(kNodeIdle, {1, 1, 1, 1}, {0, 0, 1, 0.5f});
    panel.set_color(kNodeIdle, {1, 1, 1, 0.4f});  // running, ended by the opacity
    panel.set_opacity(0.25f);
    EXPECT_FALSE(panel.is_animating());
    PanelUniforms block = drawn(panel, node_in_state(kNodeIdle));
    // The fade ends at its target before the opacity applies: 0.4 * 0.25 = 0.1, and the border
    // gives 0.5 * 0.25 = 0.125. The target keeps its own 0.4, so a later opacity doesn't multiply
    // onto an earlier one.
    EXPECT_NEAR(block.color.a, 0.1f, 1e-6);
    EXPECT_NEAR(block.border_color.a, 0.125f, 1e-6);
    EXPECT_EQ(panel.fills()[0].target[3], 0.4f);

    panel.set_color(kNodeIdle, {1, 1, 1, 0.8f});
    // The same opacity again must still end the running fade. The clock hasn't moved, so returning
    // early for an unchanged value would show the fade's start, 0.1, and not 0.8 * 0.25 = 0.2.
    panel.set_opacity(0.25f);
    EXPECT_NEAR(drawn(panel, node_in_state(kNodeIdle)).color.a, 0.2f, 1e-6);
    panel.set_opacity(7);
    EXPECT_EQ(panel.opacity(), 1.0f);
    panel.set_opacity(-1);
    EXPECT_EQ(drawn(panel, node_in_state(kNodeIdle)).color.a, 0.0f);

    // A fill for a new state is appended and the opacity applies to it at once; a fade that
    // runs on another state ends there.
    Panel fresh(scene, time.clock());
    fresh.set_color_at_once(kNodeIdle, {0, 0, 0, 1});
    fresh.set_opacity(0.5f);
    fresh.set_color(kNodeIdle, {1, 1, 1, 1});
    fresh.set_color(kNodePressed, {1, 0, 0, 1});
    EXPECT_FALSE(fresh.is_animating());
    ASSERT_EQ(fresh.fills().size(), 2u);
    EXPECT_EQ(fresh.fills()[1].current[3], 0.5f);
    EXPECT_EQ(fresh.fills()[0].current, (Rgba{1, 1, 1, 0.5f}));
}

TEST_F(PanelTest, CopiesAreIndependent) {
    Panel panel(scene);
    panel.set_color_at_once(kNodeIdle, kRed);
    const std::unique_ptr<Widget> copy = panel.box_clone();
    copy->set_opacity(0.5f);
    EXPECT_EQ(panel.fills()[0].current, kRed);
    // Cloning adds no entity: the copy has its own fills but names the same entity, so updating or
    // removing through either one acts on both.
    EXPECT_EQ(copy->entity_id(), panel.entity_id());
    EXPECT_TRUE(copy->is_interactive());
}

TEST(PanelBlockTest, MatchesTheCompiledShaders) {
    // In declaration order, since the loop below matches names by position. The shader block
    // starts with a 64-byte model matrix that PanelUniforms lacks, so each offset is shifted by
    // 64, and six members of 16 bytes bring the total to 160.
    const std::vector<std::pair<std::string, std::size_t>> members = {
        {"dim", offsetof(PanelUniforms, dim)},
        {"rect_render", offsetof(PanelUniforms, rect_render)},
        {"color", offsetof(PanelUniforms, color)},
        {"border_thickness", offsetof(PanelUniforms, border_thickness)},
        {"border_color", offsetof(PanelUniforms, border_color)},
        {"corner_radius", offsetof(PanelUniforms, corner_radius)},
    };
    for (const auto* blob :
         {&embedded::base_shaders::panel_vert, &embedded::base_shaders::panel_frag}) {
        const auto read = korvel_test::uniform_blocks(blob->bytes());
        ASSERT_EQ(read.error, "");
        const korvel_test::SpirvBlock* object = nullptr;
        for (const auto& block : read.blocks) {
            // Points into read.blocks, so it is valid only while read lives, within one pass of
            // the outer loop.
            object = block.name == "ObjectUBO" ? &block : object;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->set, 1u);
        ASSERT_EQ(object->members.size(), members.size() + 1);
        EXPECT_EQ(object->members[0].name, "model");
        for (std::size_t i = 0; i < members.size(); ++i) {
            SCOPED_TRACE(members[i].first);
            EXPECT_EQ(object->members[i + 1].name, members[i].first);
            EXPECT_EQ(object->members[i + 1].offset, 64 + members[i].second);
            EXPECT_EQ(object->members[i + 1].size, 16u);
        }
        EXPECT_EQ(64 + sizeof(PanelUniforms), 160u);
    }
}

TEST(TransitionProgressTest, EasesOutOverAFifthOfASecond) {
    EXPECT_EQ(transition_progress(0), 0.0f);
    EXPECT_NEAR(transition_progress(0.09f), 0.875f, 1e-6);
    EXPECT_EQ(transition_progress(0.18f), 1.0f);
    // Progress has to stay at 1 once the time is up. An unclamped cubic would run far past 1 for
    // late frames and push colours beyond their target.
    EXPECT_EQ(transition_progress(5), 1.0f);
}

}  // namespace
}  // namespace core::base
