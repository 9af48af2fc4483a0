/*
 * Checks how the pointer, lock and ripple state becomes the values a shader receives, in the
 * node's own coordinates. The helpers build one busy state and the rows expected from it: as it
 * is, seen by a smaller node, and with touch, unlock or all motion switched off. The first tests
 * pass rectangles and switches directly. The last reads them from a scene, a node and process-wide
 * settings, and must arrive at the same rows.
 */
#include "scenes/interaction_uniforms.h"

#include "base/ui_node.h"
#include "engine/camera_orthographic.h"
#include "engine/engine_settings.h"
#include "engine/scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drelvane {
namespace {

using core::base::Rect;
using core::engine::InteractionState;
using core::engine::Ripple;

// Pressed, moving, locked while an unlock pulse is under way, with ripples in slots 0 and 5.
InteractionState busy_state() {
    // Nearly every value is distinct, so a field written to the wrong lane shows up in the
    // comparison.
    InteractionState s;
    s.position = {0.25f, 0.75f};
    s.velocity = {0.5f, -1.0f};
    s.press = 0.8f;
    s.since_press = 0.3f;
    s.hold_time = 0.7f;
    s.unlocked = 0.0f;
    s.unlock_age = 0.4f;
    s.lock_age = 2.0f;
    s.wake_age = 3.0f;
    s.ripple_slots[0] = Ripple{{0.1f, 0.2f}, 0.5f, 0.6f};
    s.ripple_slots[5] = Ripple{{0.9f, 0.4f}, 1.0f, 0.3f};
    return s;
}

constexpr glm::vec4 kIdleSlot{0.0f, 0.0f, 100.0f, 0.0f};

// The busy state seen by a node that covers the viewport.
InteractionUniforms busy_as_is() {
    // The lanes are packed by hand here: event takes press, since_press, unlock_age and unlocked,
    // while extra takes lock_age, wake_age, the ripple slot count and hold_time.
    InteractionUniforms u;
    u.event = {0.8f, 0.3f, 0.4f, 0.0f};
    u.touch = {0.25f, 0.75f, 0.5f, -1.0f};
    u.ripples.fill(kIdleSlot);
    u.ripples[0] = {0.1f, 0.2f, 0.5f, 0.6f};
    u.ripples[5] = {0.9f, 0.4f, 1.0f, 0.3f};
    u.extra = {2.0f, 3.0f, 6.0f, 0.7f};
    return u;
}

InteractionUniforms busy_in_quarter_node() {
    InteractionUniforms u = busy_as_is();
    // The node starts a quarter of the way into the viewport and spans half of it on each axis, so
    // a position p becomes (p - 0.25) / 0.5 and a velocity doubles. Nothing is clamped: the ripple
    // at x = 0.9 lands at 1.3, and even unused slots move from 0 to -0.5.
    u.touch = {0.0f, 1.0f, 1.0f, -2.0f};
    u.ripples.fill({-0.5f, -0.5f, 100.0f, 0.0f});
    u.ripples[0] = {-0.3f, -0.1f, 0.5f, 0.6f};
    u.ripples[5] = {1.3f, 0.3f, 1.0f, 0.3f};
    return u;
}

InteractionUniforms busy_without_touch() {
    InteractionUniforms u = busy_as_is();
    u.event = {0.0f, 100.0f, 0.4f, 0.0f};
    u.touch = {0.5f, 0.5f, 0.0f, 0.0f};
    // With touch off the ripple slots are all zero, not the idle value with its age of 100, and
    // the count in extra.z drops to 0. The hold time and the lock and wake ages pass through
    // unchanged.
    u.ripples.fill(glm::vec4(0.0f));
    u.extra.z = 0.0f;
    return u;
}

InteractionUniforms busy_without_unlock() {
    InteractionUniforms u = busy_as_is();
    // Switching the unlock animation off also reports the workstation as unlocked, although the
    // state says locked. The lock and wake ages are kept.
    u.event.z = 100.0f;
    u.event.w = 1.0f;
    return u;
}

InteractionUniforms motion_off_row() {
    InteractionUniforms u;
    u.event = {0.0f, 100.0f, 100.0f, 1.0f};
    u.touch = {0.5f, 0.5f, 0.0f, 0.0f};
    u.extra = {100.0f, 100.0f, 0.0f, 0.0f};
    return u;
}

void expect_near(const glm::vec4& got, const glm::vec4& want, const std::string& what) {
    for (int i = 0; i < 4; ++i) {
        // The mapping divides floats, so lanes are compared with a small tolerance.
        EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " lane " << i;
    }
}

void expect_near(const InteractionUniforms& got, const InteractionUniforms& want) {
    expect_near(got.event, want.event, "event");
    expect_near(got.touch, want.touch, "touch");
    for (std::size_t i = 0; i < got.ripples.size(); ++i) {
        expect_near(got.ripples[i], want.ripples[i], "ripple " + std::to_string(i));
    }
    expect_near(got.extra, want.extra, "extra");
}

struct Case {
    const char* name;
    Rect viewport;
    Rect node;
    InteractionSwitches switches;
    InteractionUniforms expected;
};

constexpr Rect kViewport{100.0f, 50.0f, 800.0f, 600.0f};
constexpr InteractionSwitches kAllOn{};

TEST(InteractionUniformsTest, Conversion) {
    // A node or viewport without area would mean a division by zero, so positions then pass
    // through as if the node covered the viewport. Motion counts as off up to and including 1e-4,
    // and then neither the rectangles nor the other two switches matter.
    const std::vector<Case> cases = {
        {"node covering the viewport", kViewport, kViewport, kAllOn, busy_as_is()},
        {"node a quarter of the viewport",
         kViewport,
         {300.0f, 200.0f, 400.0f, 300.0f},
         kAllOn,
         busy_in_quarter_node()},
        {"node of zero width", kViewport, {300.0f, 200.0f, 0.0f, 300.0f}, kAllOn, busy_as_is()},
        {"viewport of zero height", {0.0f, 0.0f, 800.0f, 0.0f}, kViewport, kAllOn, busy_as_is()},
        {"touch animation off", kViewport, kViewport, {1.0f, false, true}, busy_without_touch()},
        {"unlock animation off", kViewport, kViewport, {1.0f, true, false}, busy_without_unlock()},
        {"motion off", kViewport, kViewport, {0.0f, true, true}, motion_off_row()},
        {"motion at the threshold", kViewport, kViewport, {1e-4f, true, true}, motion_off_row()},
        {"motion just above the threshold",
         kViewport,
         kViewport,
         {1.1e-4f, true, true},
         busy_as_is()},
        {"motion off wins over everything",
         kViewport,
         {300.0f, 200.0f, 400.0f, 300.0f},
         {0.0f, false, false},
         motion_off_row()},
    };
    const InteractionState state = busy_state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(compute_interaction_uniforms(state, c.viewport, c.node, c.switches),
                    c.expected);
    }
}

TEST(InteractionUniformsTest, SlotCountIsOnePastTheHighestSlotWithStrength) {
    struct SlotCase {
        std::vector<std::size_t> used;
        float count;
    };
    // Gaps count too: slots 0 and 5 give 6, because a loop over the first six slots must reach the
    // last one in use.
    const std::vector<SlotCase> cases = {{{}, 0.0f}, {{0}, 1.0f}, {{0, 5}, 6.0f}, {{7}, 8.0f}};
    for (const SlotCase& c : cases) {
        InteractionState s;
        for (std::size_t slot : c.used) {
            s.ripple_slots[slot] = Ripple{{0.5f, 0.5f}, 0.2f, 0.9f};
        }
        EXPECT_EQ(compute_interaction_uniforms(s, kViewport, kViewport, kAllOn).extra.z, c.count)
            << c.used.size() << " slots";
    }
}

// The scene form reads the scene's viewport, the node's layout rectangle and the process-wide
// switches.
class SceneInteractionUniformsTest : public testing::Test {
  protected:
    // The switches outlive a test, so they are put back here, which GoogleTest does even after a
    // failed assertion.
    void TearDown() override {
        core::engine::set_time_scale(1.0f);
        core::engine::set_touch_animation(true);
        core::engine::set_unlock_animation(true);
    }
};

TEST_F(SceneInteractionUniformsTest, ReadsTheSceneTheNodeAndTheSwitches) {
    core::engine::Scene scene(
        1, core::engine::CameraOrthographic(-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 0.0f, true));
    scene.interaction = busy_state();
    scene.viewport_rect = kViewport.to_array();
    core::base::UiNode node;
    node.layout_rect = {300.0f, 200.0f, 400.0f, 300.0f};
    node.visual_rect = {0.0f, 0.0f, 1.0f, 1.0f};  // scrolling does not move the pointer
    expect_near(compute_interaction_uniforms(scene, node), busy_in_quarter_node());

    core::engine::set_touch_animation(false);
    // From here on the node covers the viewport, so the expected rows need no mapping.
    node.layout_rect = kViewport;
    expect_near(compute_interaction_uniforms(scene, node), busy_without_touch());

    // Touch goes back on first, so that the next row shows the unlock switch alone.
    core::engine::set_touch_animation(true);
    core::engine::set_unlock_animation(false);
    expect_near(compute_interaction_uniforms(scene, node), busy_without_unlock());

    core::engine::set_time_scale(0.0f);
    // The unlock switch is still off, and motion off overrides it. This row holds only constants,
    // so exact equality works.
    EXPECT_EQ(compute_interaction_uniforms(scene, node), motion_off_row());
    EXPECT_EQ(motion_off_interaction(), motion_off_row());
}

}  // namespace
}  // namespace drelvane
