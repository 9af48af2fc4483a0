/*
 * Builds the fireflies widget in a scene without a window and drives it with chosen points in
 * time. The widget owns two entities, a background quad and an instanced particle entity, and each
 * update writes the swarm's state into them. The tests read back the instance and uniform bytes
 * from the scene and compare them with the widget's swarm or with expected limits. Times are
 * counted from the widget's own last_update, so the results do not depend on how fast the test
 * runs.
 */
#include "scenes/fireflies.h"

#include "base/ui_node.h"
#include "engine/camera_orthographic.h"
#include "engine/engine_settings.h"
#include "engine/scene.h"
#include "scenes/object_params.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace drelvane {
namespace {

using core::engine::Scene;
using namespace std::chrono_literals;

Scene empty_scene() {
    return Scene(
        1, core::engine::CameraOrthographic(0.0f, 0.0f, 1920.0f, 1080.0f, -1.0f, 1.0f, 0.0f, true));
}

// Builds a node as if layout had already run, with equal layout and visual rectangles. A side of
// 0.1 or less leaves has_area false, which is how the zero rectangle below stands for a node that
// has no size yet.
core::base::UiNode node_at(core::base::Rect rect) {
    core::base::UiNode node;
    node.layout_rect = rect;
    node.visual_rect = rect;
    node.has_area = rect.width > 0.1f && rect.height > 0.1f;
    return node;
}

// Copies the entity's raw instance bytes into typed values. A missing entity, one without instance
// data and one with zero bytes all give an empty vector, so callers that need the difference must
// look at the entity themselves.
std::vector<FireflyInstance> instances_of(const Scene& scene, std::uint64_t id) {
    const core::engine::Entity* e = scene.find_entity(id);
    std::vector<FireflyInstance> out;
    if (e == nullptr || !e->instances) {
        return out;
    }
    out.resize(e->instances->size() / sizeof(FireflyInstance));
    if (out.empty()) {
        return out;  // memcpy must not see the null data of an empty vector
    }
    std::memcpy(out.data(), e->instances->data(), out.size() * sizeof(FireflyInstance));
    // The draw count is stored apart from the bytes, and the two must agree or a draw would skip
    // instances or read past them.
    EXPECT_EQ(e->instance_count, out.size());
    return out;
}

class FirefliesTest : public testing::Test {
  protected:
    // The time scale holds for the whole process. Resetting it here keeps a test that fails while
    // time is stopped from freezing the tests after it.
    void TearDown() override { core::engine::set_time_scale(1.0f); }
};

TEST_F(FirefliesTest, BuildsTheBackgroundThenTheInstancedParticles) {
    Scene scene = empty_scene();
    const FirefliesWidget widget = build_fireflies(scene);
    EXPECT_EQ(widget.entity_id(), widget.particle_entity);
    EXPECT_LT(widget.background_entity, widget.particle_entity);
    EXPECT_TRUE(widget.swarm.particles.empty());
    EXPECT_EQ(widget.swarm.last_size, glm::vec2(0));

    const core::engine::Entity* bg = scene.find_entity(widget.background_entity);
    const core::engine::Entity* particles = scene.find_entity(widget.particle_entity);
    ASSERT_NE(bg, nullptr);
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(bg->mesh, "fireflies_bg_mesh");
    EXPECT_EQ(bg->pipeline, "fireflies_bg_pipeline");
    EXPECT_EQ(particles->mesh, "fireflies_mesh");
    EXPECT_EQ(particles->pipeline, "fireflies_pipeline");
    EXPECT_FALSE(bg->casts_shadow || particles->casts_shadow);
    EXPECT_FALSE(bg->receives_shadow || particles->receives_shadow);
    EXPECT_FALSE(bg->texture || particles->texture);

    const auto& sprite = scene.pipelines.at("fireflies_pipeline");
    EXPECT_TRUE(sprite.alpha_blend);
    EXPECT_EQ(sprite.cull_mode, VK_CULL_MODE_FRONT_BIT);
    ASSERT_TRUE(sprite.vertex_bindings && sprite.vertex_attributes);
    ASSERT_EQ(sprite.vertex_bindings->size(), 2u);
    EXPECT_EQ((*sprite.vertex_bindings)[0].stride, 20u);
    EXPECT_EQ((*sprite.vertex_bindings)[0].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
    // 32 bytes per instance is room for two vec4 values. Attribute 2 reads from this second
    // binding, and attribute 3 starts at its middle, at offset 16.
    EXPECT_EQ((*sprite.vertex_bindings)[1].stride, 32u);
    EXPECT_EQ((*sprite.vertex_bindings)[1].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
    ASSERT_EQ(sprite.vertex_attributes->size(), 4u);
    EXPECT_EQ((*sprite.vertex_attributes)[2].binding, 1u);
    EXPECT_EQ((*sprite.vertex_attributes)[3].offset, 16u);
    EXPECT_FALSE(scene.pipelines.at("fireflies_bg_pipeline").alpha_blend);

    // A second Fireflies in the same scene shares the meshes and pipelines.
    const std::size_t meshes = scene.meshes.size();
    const std::size_t pipelines = scene.pipelines.size();
    build_fireflies(scene);
    EXPECT_EQ(scene.meshes.size(), meshes);
    EXPECT_EQ(scene.pipelines.size(), pipelines);
}

TEST_F(FirefliesTest, UpdateWritesBothEntitiesAndSpreadsTheParticles) {
    Scene scene = empty_scene();
    scene.viewport_rect = {0, 0, 1920, 1080};
    FirefliesWidget widget = build_fireflies(scene);
    const auto start = widget.last_update;

    // Before the first viewport the node has no size: no particles, no division by zero.
    widget.update_at(scene, node_at({0, 0, 0, 0}), start + 16ms);
    EXPECT_TRUE(instances_of(scene, widget.particle_entity).empty());
    EXPECT_FALSE(scene.find_entity(widget.background_entity)->visible);

    const core::base::UiNode node = node_at({0, 0, 1920, 1080});
    // The first update with a real size places the swarm, although an earlier update has already
    // run without one.
    widget.update_at(scene, node, start + 32ms);
    const auto sprites = instances_of(scene, widget.particle_entity);
    ASSERT_EQ(sprites.size(), 64u);
    // The bounds start inverted, so the first sprite sets both of them.
    glm::vec2 low(1e9f);
    glm::vec2 high(-1e9f);
    for (const FireflyInstance& s : sprites) {
        ASSERT_TRUE(std::isfinite(s.placement.x) && std::isfinite(s.placement.y));
        low = glm::min(low, glm::vec2(s.placement));
        high = glm::max(high, glm::vec2(s.placement));
        EXPECT_GE(s.placement.w, 0.0f);
        EXPECT_LE(s.placement.w, 1.0f);
        EXPECT_EQ(s.colour.w, 1.0f);
    }
    // The outermost particles must come near all four edges of the 1920 by 1080 node, which a
    // swarm bunched in a corner or around the middle would not do.
    EXPECT_LT(low.x, 400);
    EXPECT_GT(high.x, 1500);
    EXPECT_LT(low.y, 250);
    EXPECT_GT(high.y, 800);

    const core::engine::Entity* bg = scene.find_entity(widget.background_entity);
    EXPECT_TRUE(bg->visible);
    // The size must match before the copy below, or memcpy would read past the uniform bytes.
    ASSERT_EQ(bg->uniforms.size(), sizeof(ObjectParams));
    ObjectParams params;
    std::memcpy(&params, bg->uniforms.data(), sizeof params);
    EXPECT_EQ(glm::vec3(params.dim), glm::vec3(1920, 1080, 0));
    EXPECT_EQ(params.bg, glm::vec4(0));
    EXPECT_EQ(bg->transform.scale, glm::vec3(1920, 1080, 1));
    EXPECT_EQ(scene.find_entity(widget.particle_entity)->uniforms.size(), 16u);

    // A copy goes on with its own particles.
    const auto copy = widget.box_clone();
    // The cast to a reference throws if the clone has another type, so this checks the type as
    // well as the state.
    EXPECT_EQ(dynamic_cast<const FirefliesWidget&>(*copy).swarm, widget.swarm);
}

TEST_F(FirefliesTest, StoppedTimeScaleOrNoElapsedTimeLeavesTheParticlesInPlace) {
    Scene scene = empty_scene();
    scene.viewport_rect = {0, 0, 1920, 1080};
    FirefliesWidget widget = build_fireflies(scene);
    const core::base::UiNode node = node_at({0, 0, 1920, 1080});
    const auto start = widget.last_update;
    widget.update_at(scene, node, start + 16ms);
    // A copy by value, which later updates of the widget cannot change.
    const FireflySwarm placed = widget.swarm;

    widget.update_at(scene, node, start + 16ms);  // the same instant
    EXPECT_EQ(widget.swarm, placed);
    core::engine::set_time_scale(0.0f);
    // 484 ms have passed since the last update, but a time scale of zero must turn them into no
    // movement.
    widget.update_at(scene, node, start + 500ms);
    EXPECT_EQ(widget.swarm, placed);
    core::engine::set_time_scale(1.0f);
    // Only 32 ms after the stopped update, a normal time scale must move the particles again;
    // without this step, a swarm that never moves would pass the test.
    widget.update_at(scene, node, start + 532ms);
    EXPECT_NE(widget.swarm, placed);
}

}  // namespace
}  // namespace drelvane
