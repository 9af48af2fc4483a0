/*
 * Checks the CPU side of the scene widgets: the clock helpers, what step returns, and what update
 * writes into the scene's entities. The step tests pass hand-made InteractionUniforms and an
 * absolute time, and the widget derives dt from the time it saw before, so the order of calls
 * matters. The update tests build widgets into a Scene, run them against a node and read the
 * entity's transform and uniform bytes back.
 */
#include "scenes/scene_widgets.h"

#include "base/ui_node.h"
#include "engine/camera_orthographic.h"
#include "engine/scene.h"
#include "scenes/interaction_uniforms.h"
#include "scenes/object_params.h"
#include "scenes/scene_builders.h"
#include "scenes/scene_clock.h"
#include "scenes/scene_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace drelvane {
namespace {

using core::engine::Scene;

InteractionUniforms idle() {
    return motion_off_interaction();  // unlock age 100: the scene times stand still
}

// The unlock age travels in event.z; the rest stays idle, so any change in scene time comes from
// the age alone.
InteractionUniforms unlocking(float age) {
    InteractionUniforms u = idle();
    u.event.z = age;
    return u;
}

// The id must name an existing entity. Uniforms are stored as raw bytes, hence the size check
// before the memcpy.
ObjectParams params_of(const Scene& scene, std::uint64_t id) {
    const core::engine::Entity* e = scene.find_entity(id);
    ObjectParams p;
    EXPECT_EQ(e->uniforms.size(), sizeof(ObjectParams));
    std::memcpy(&p, e->uniforms.data(), sizeof(p));
    return p;
}

core::base::UiNode node_at(core::base::Rect r) {
    core::base::UiNode node;
    node.layout_rect = r;
    node.visual_rect = {r.x, r.y - 30.0f, r.width, r.height};  // scrolled up
    return node;
}

TEST(SceneClockTest, StepsNeverRunBackwards) {
    struct Case {
        float last, now, step;
    };
    for (const Case& c :
         {Case{0.0f, 5.0f, 5.0f}, Case{3599.9f, 0.05f, 0.0f}, Case{2.0f, 2.0f, 0.0f}}) {
        float last = c.last;
        EXPECT_FLOAT_EQ(clock_delta(last, c.now), c.step);
        // The stored time moves even when the step is 0. After the wrap from 3599.9 to 0.05 the
        // next step is measured from 0.05; keeping 3599.9 would freeze the clock for almost an
        // hour.
        EXPECT_EQ(last, c.now);
    }
}

TEST(SceneClockTest, SceneTimeRunsOnlyAroundAnUnlockAndWraps) {
    struct Case {
        float time, unlock_age, dt, expected;
    };
    // The expected values follow time + dt * exp(-1.6 * age), modulo 64. The second row gives 0.5
    // * 0.202 = 0.101 and the last 64.1 - 64 = 0.1; at age 100 the factor is too small to move 10.
    const Case cases[] = {
        {0.0f, 0.0f, 0.5f, 0.5f},                      // full rate as the pulse starts
        {0.0f, 1.0f, 0.5f, 0.5f * std::exp(-1.6f)},    // a fifth of it a second later
        {10.0f, 100.0f, 0.5f, 10.0f},                  // idle
        {63.9f, 0.0f, 0.2f, std::fmod(64.1f, 64.0f)},  // wraps at 64
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(advance_scene_time(c.time, unlocking(c.unlock_age), c.dt), c.expected, 1e-5f);
    }
}

TEST(SceneWidgetsTest, TimedWidgetTakesTheWholeClockFirstAndNothingTwice) {
    ShaderSceneWidget w(7);
    EXPECT_FLOAT_EQ(w.step(unlocking(0.0f), 3.0f).clock, 3.0f);
    EXPECT_FLOAT_EQ(w.step(unlocking(0.0f), 3.0f).clock, 3.0f);  // same step: dt 0
    EXPECT_FLOAT_EQ(w.step(unlocking(0.0f), 1.0f).clock, 3.0f);  // clock wrapped: dt 0
}

TEST(SceneWidgetsTest, WarpSpeedFollowsThePressAndDecays) {
    WarpWidget w(1);
    InteractionUniforms pressed = idle();
    pressed.event.x = 1.0f;
    // A step at time 0 has dt 0 and sets the starting point, so the next one has a dt of exactly
    // 0.5.
    w.step(pressed, 0.0f);
    const SceneStep fast = w.step(pressed, 0.5f);
    // The speed approaches 1 at a rate of 8 per second: 8 * 0.5 = 4, and 1 - exp(-4) is about
    // 0.982.
    EXPECT_NEAR(w.speed, 1.0f - std::exp(-4.0f), 1e-5f);
    EXPECT_EQ(fast.bg, glm::vec4(w.speed, 0.0f, 0.0f, 0.0f));
    EXPECT_GE(fast.clock, 0.0f);
    EXPECT_LT(fast.clock, 1.0f);
    // Times run from 0.6 to 10.5, which gives the speed ten seconds without a press to die away.
    for (int i = 1; i <= 100; ++i) {
        w.step(idle(), 0.5f + 0.1f * float(i));
    }
    EXPECT_LT(w.speed, 1e-3f);
}

TEST(SceneWidgetsTest, LavaLampEasesTowardsAHeldPress) {
    LavaLampWidget w({0.1f, 0.2f, 0.3f, 1.0f}, 1);
    InteractionUniforms held = idle();
    held.event.x = 1.0f;
    held.extra.w = 1.0f;  // held for a second
    w.step(held, 0.0f);
    const SceneStep s = w.step(held, 0.1f);
    // The rate here is 3.5 per second: 3.5 * 0.1 = 0.35, so the clock reaches about 0.295 of the
    // way to 1.
    EXPECT_NEAR(s.clock, 1.0f - std::exp(-0.35f), 1e-5f);
    EXPECT_EQ(s.bg, glm::vec4(0.1f, 0.2f, 0.3f, 1.0f));

    InteractionUniforms tap = held;
    tap.extra.w = 0.1f;  // too short to count
    LavaLampWidget t({}, 1);
    t.step(tap, 0.0f);
    EXPECT_EQ(t.step(tap, 0.1f).clock, 0.0f);
}

TEST(SceneWidgetsTest, UpdateWritesPlacementAndParameters) {
    Scene scene(
        1, core::engine::CameraOrthographic(-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 0.0f, true));
    TilesWidget tiles = build_tiles(scene);
    WarpWidget warp = build_warp(scene);
    FireWidget fire = build_fire(scene);
    const core::base::UiNode node = node_at({10.0f, 40.0f, 300.0f, 200.0f});

    // Colours are set before update, because update is what copies them into the entity's
    // uniforms.
    tiles.set_color(2, {0.5f, 0.25f, 0.125f, 1.0f});
    fire.set_color(1, {1.0f, 0.0f, 0.0f, 1.0f});  // ignored
    tiles.update(scene, node);
    warp.update(scene, node);
    fire.update(scene, node);

    const core::engine::Entity* t = scene.find_entity(tiles.entity);
    // y is 10 and not 40: the quad follows visual_rect, which node_at shifts up by 30, and not
    // layout_rect.
    EXPECT_EQ(t->transform.translation, glm::vec3(10.0f, 10.0f, 0.0f));
    EXPECT_EQ(t->transform.scale, glm::vec3(300.0f, 200.0f, 1.0f));
    EXPECT_TRUE(t->transform.dirty);
    EXPECT_TRUE(t->uniforms_dirty);
    const ObjectParams p = params_of(scene, tiles.entity);
    EXPECT_EQ(p.dim.x, 300.0f);
    EXPECT_EQ(p.dim.y, 200.0f);
    EXPECT_EQ(p.bg, glm::vec4(0.5f, 0.25f, 0.125f, 1.0f));
    EXPECT_EQ(p.interaction, compute_interaction_uniforms(scene, node));

    EXPECT_EQ(scene.find_entity(warp.entity)->transform.translation.z, 1.0f);
    EXPECT_EQ(params_of(scene, fire.entity).bg, glm::vec4(0.0f));
}

TEST(SceneWidgetsTest, WritersLeaveAnUnknownEntityAlone) {
    Scene scene(
        1, core::engine::CameraOrthographic(-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 0.0f, true));
    const std::uint64_t id = build_love(scene).entity;
    // A copy by value, so the comparisons below are made against the state before the two writes
    // and not against the live entity.
    const core::engine::Entity before = *scene.find_entity(id);
    store_object_params(scene, id + 1, node_at({0, 0, 10, 10}), ObjectParams{});
    store_glyph_params(scene, id + 1, GlyphPlacement{});
    EXPECT_EQ(scene.entities.size(), 1u);
    EXPECT_EQ(scene.find_entity(id)->uniforms, before.uniforms);
    EXPECT_EQ(scene.find_entity(id)->transform.translation, before.transform.translation);
}

TEST(SceneWidgetsTest, CopiesKeepTheirOwnClocks) {
    ShaderSceneWidget a(3);
    a.step(unlocking(0.0f), 2.0f);
    // The clone starts from the original's state at time 2, so its step to 4 adds 2 and ends at 4
    // while the original stays at 2. Both still name entity 3.
    std::unique_ptr<core::base::Widget> b = a.box_clone();
    auto& copy = static_cast<ShaderSceneWidget&>(*b);
    copy.step(unlocking(0.0f), 4.0f);
    EXPECT_FLOAT_EQ(a.scene_time, 2.0f);
    EXPECT_FLOAT_EQ(copy.scene_time, 4.0f);
    EXPECT_EQ(b->entity_id(), 3u);
    EXPECT_TRUE(b->is_animating());
    EXPECT_TRUE(b->is_interactive());
}

}  // namespace
}  // namespace drelvane
