/*
 * Sends messages to a Scene through handle_message and checks the state left behind: viewport,
 * camera, interaction and UI. Each test gets a new scene and hub from the fixture, and most then
 * hand over one or more messages built by the helpers below. Window events carry pixel positions
 * that the scene maps into its viewport_rect, while msg::Pointer already carries normalized ones.
 * The base::ui_manager(scene) call installs a UI when the scene has none, so the tests make it
 * once before any message that needs one. Later calls return that same UI.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/ui_manager.h"
#include "engine/engine_message.h"
#include "engine/engine_settings.h"
#include "engine/message_hub.h"
#include "engine/scene.h"
#include "platform/window_event.h"

namespace core::engine {
namespace {

using platform::WindowEvent;

// Must come back not dirty with an extent of 100 by 100, because the viewport tests recognise a
// resize by a changed right or bottom edge and by is_dirty().
CameraOrthographic camera() {
    return {0.0f, 0.0f, 100.0f, 100.0f, -1.0f, 1.0f, 0.0f, false};
}

// The receiving ends go out of scope on return, so no test can read what is sent through this hub.
// Results are checked on the scene itself.
MessageHub make_hub() {
    auto [update_tx, update_rx] = util::make_channel<SharedMessage>();
    auto [render_tx, render_rx] = util::make_channel<SharedMessage>();
    return MessageHub{update_tx, render_tx, std::nullopt, nullptr};
}

EngineMessage window_event(WindowEvent::Kind kind) {
    return msg::WindowEvent{std::make_shared<const WindowEvent>(WindowEvent{std::move(kind)})};
}

// The values differ from what the fixed viewport rewrite yields (aspect 2 against 1.5, scale
// factor 2 against 1, rotation 1 against 0), so a field that was passed through unchanged would
// show up.
msg::ViewportChanged window_viewport() {
    msg::ViewportChanged v;
    v.viewport = {0, 0, 1920, 1080};
    v.ui_viewport = {0, 0, 1920, 1080};
    v.render_rect = {0, 0, 960, 540};
    v.scene_viewport = {100, 50, 800, 400};
    v.aspect = 2.0f;
    v.scale_factor = 2.0f;
    v.rotation = 1.0f;
    return v;
}

// A cast to a reference throws std::bad_cast if the camera is of another type, which fails the
// test instead of giving a null pointer.
const CameraOrthographic& ortho(const Scene& scene) {
    return dynamic_cast<const CameraOrthographic&>(*scene.camera);
}

class SceneMessagesTest : public ::testing::Test {
  protected:
    // These settings are not members of the fixture, so they are set before each test to keep one
    // test from depending on what another left.
    void SetUp() override {
        set_touch_animation(true);
        set_unlock_animation(true);
        set_time_scale(1.0f);
    }

    MessageHub hub = make_hub();
    Scene scene{1, camera()};
};

TEST_F(SceneMessagesTest, ViewportChangedSetsTheSceneViewport) {
    scene.handle_message(hub, window_viewport());
    EXPECT_EQ(scene.viewport_rect, (std::array<float, 4>{100, 50, 800, 400}));
    // Resizing the camera for the window is the update thread's job, not the scene's.
    EXPECT_EQ(ortho(scene).right, 100.0f);
}

TEST_F(SceneMessagesTest, FixedViewportRewritesWhatTheSceneAndItsUiSee) {
    scene.fixed_viewport = std::array<float, 4>{10, 20, 300, 200};
    // Called only for its effect: the UI has to exist before the message arrives, or there would
    // be nothing to receive the rewritten viewport.
    base::ui_manager(scene);
    scene.handle_message(hub, window_viewport());

    // Only the size of the fixed rectangle survives. Its origin (10, 20) becomes (0, 0), since the
    // scene and its UI work in their own coordinates.
    const std::array<float, 4> own{0, 0, 300, 200};
    EXPECT_EQ(scene.viewport_rect, own);
    // scene.ui is tested first because ui_manager() would quietly install a new UI if the old one
    // had been lost.
    ASSERT_TRUE(scene.ui && base::ui_manager(scene).viewport);
    EXPECT_EQ(*base::ui_manager(scene).viewport, (base::Rect{0, 0, 300, 200}));
    EXPECT_EQ(base::ui_manager(scene).scale, 1.0f);
    const auto& cam = ortho(scene);
    EXPECT_EQ(cam.left, 0.0f);
    EXPECT_EQ(cam.top, 0.0f);
    EXPECT_EQ(cam.right, 300.0f);
    EXPECT_EQ(cam.bottom, 200.0f);
    EXPECT_TRUE(cam.is_dirty());

    const auto seen = rewrite_for_fixed_viewport(window_viewport(), {10, 20, 300, 200});
    EXPECT_EQ(seen.viewport, own);
    EXPECT_EQ(seen.ui_viewport, own);
    EXPECT_EQ(seen.render_rect, own);
    EXPECT_EQ(seen.scene_viewport, own);
    // 300 / 200 = 1.5. The last check below has height 0, where the aspect is 1 and not the result
    // of a division by zero.
    EXPECT_EQ(seen.aspect, 1.5f);
    EXPECT_EQ(seen.scale_factor, 1.0f);
    EXPECT_EQ(seen.rotation, 0.0f);
    EXPECT_EQ(rewrite_for_fixed_viewport(window_viewport(), {0, 0, 300, 0}).aspect, 1.0f);
}

// Covers zero height, zero width and negative width. An orthographic projection divides by its
// extent, so resizing to such a rectangle would put infinities or NaN in the matrix; the camera
// keeps its 100 by 100 instead.
TEST_F(SceneMessagesTest, EmptyFixedViewportLeavesTheCameraAlone) {
    for (const auto fixed : {std::array<float, 4>{0, 0, 300, 0}, std::array<float, 4>{0, 0, 0, 200},
                             std::array<float, 4>{0, 0, -5, 200}}) {
        Scene s(1, camera());
        s.fixed_viewport = fixed;
        s.handle_message(hub, window_viewport());
        EXPECT_EQ(ortho(s).right, 100.0f);
        EXPECT_EQ(ortho(s).bottom, 100.0f);
        EXPECT_FALSE(s.camera->is_dirty());
        const auto p = s.camera->projection_matrix();
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                EXPECT_TRUE(std::isfinite(p[c][r]));
            }
        }
    }
}

TEST_F(SceneMessagesTest, NormalizePosition) {
    // The viewport still has no size here, which gives (0, 0) for any position.
    EXPECT_EQ(scene.normalize_position(50, 50), std::make_pair(0.0f, 0.0f));
    scene.viewport_rect = {100, 50, 800, 400};
    // (500 - 100) / 800 = 0.5 and (150 - 50) / 400 = 0.25.
    EXPECT_EQ(scene.normalize_position(500, 150), std::make_pair(0.5f, 0.25f));
    // Unclamped this would be (-0.1, 2.375); both axes are held to the range 0 to 1.
    EXPECT_EQ(scene.normalize_position(20, 1000), std::make_pair(0.0f, 1.0f));
    // One empty side is enough to give (0, 0): x does not become 500 / 800 although the width is
    // valid.
    scene.viewport_rect = {0, 0, 800, 0};
    EXPECT_EQ(scene.normalize_position(500, 150), std::make_pair(0.0f, 0.0f));
}

TEST_F(SceneMessagesTest, PointerAndPresenceReachTheInteraction) {
    scene.handle_message(hub, msg::Pointer{0.25f, 0.75f, 1.0f, 0});
    EXPECT_TRUE(scene.interaction.pressed);
    EXPECT_EQ(scene.interaction.position, glm::vec2(0.25f, 0.75f));

    scene.handle_message(hub, msg::Presence{2});  // locked
    EXPECT_EQ(scene.interaction.unlocked, 0.0f);
}

TEST_F(SceneMessagesTest, MouseButtonNeedsAUiWithAPointerButTouchDoesNot) {
    scene.viewport_rect = {0, 0, 200, 100};
    const auto press = window_event(WindowEvent::MouseInput{platform::MouseButton::Left, true, 0});
    scene.handle_message(hub, press);
    EXPECT_FALSE(scene.interaction.pressed);

    base::ui_manager(scene);
    scene.handle_message(hub, press);
    EXPECT_FALSE(scene.interaction.pressed);  // the UI does not know the pointer yet

    // A mouse button event has no position of its own, so the press takes the UI's pointer: 50 /
    // 200 = 0.25 and 25 / 100 = 0.25.
    base::ui_manager(scene).pointer = glm::vec2(50, 25);
    // Sent while a pointer is known, so that the button alone decides that nothing is pressed.
    scene.handle_message(
        hub, window_event(WindowEvent::MouseInput{platform::MouseButton::Right, true, 0}));
    EXPECT_FALSE(scene.interaction.pressed);
    scene.handle_message(hub, press);
    EXPECT_TRUE(scene.interaction.pressed);
    EXPECT_EQ(scene.interaction.position, glm::vec2(0.25f, 0.25f));
    scene.handle_message(
        hub, window_event(WindowEvent::MouseInput{platform::MouseButton::Left, false, 0}));
    EXPECT_FALSE(scene.interaction.pressed);

    // A touch brings its own position, 100 / 200 and 50 / 100, and so works in a scene without a
    // UI.
    Scene no_ui(2, camera());
    no_ui.viewport_rect = {0, 0, 200, 100};
    no_ui.handle_message(
        hub, window_event(WindowEvent::Touch{1, platform::TouchPhase::Started, 100, 50}));
    EXPECT_TRUE(no_ui.interaction.pressed);
    EXPECT_EQ(no_ui.interaction.position, glm::vec2(0.5f, 0.5f));
    no_ui.handle_message(hub,
                         window_event(WindowEvent::Touch{1, platform::TouchPhase::Ended, 100, 50}));
    EXPECT_FALSE(no_ui.interaction.pressed);
}

TEST_F(SceneMessagesTest, CursorMovesCountOnlyWhilePressed) {
    scene.viewport_rect = {0, 0, 200, 100};
    scene.handle_message(hub, window_event(WindowEvent::CursorMoved{100, 50}));
    EXPECT_FALSE(scene.interaction.pressed);
    EXPECT_EQ(scene.interaction.position, glm::vec2(0.5f));  // initial

    // After this press the same kind of event moves the position: 150 / 200 = 0.75 and 25 / 100 =
    // 0.25.
    scene.handle_message(hub, msg::Pointer{0.0f, 0.0f, 1.0f, 0});
    scene.handle_message(hub, window_event(WindowEvent::CursorMoved{150, 25}));
    EXPECT_EQ(scene.interaction.position, glm::vec2(0.75f, 0.25f));
}

TEST_F(SceneMessagesTest, DisabledInteractionIgnoresPointerInput) {
    scene.interaction_enabled = false;
    scene.viewport_rect = {0, 0, 200, 100};
    scene.handle_message(hub, msg::Pointer{0.25f, 0.75f, 1.0f, 0});
    scene.handle_message(hub, msg::Presence{2});
    scene.handle_message(hub,
                         window_event(WindowEvent::Touch{1, platform::TouchPhase::Started, 1, 1}));
    // Comparing the whole state with a default one also catches changes in fields that no other
    // test looks at.
    EXPECT_EQ(scene.interaction, InteractionState{});
    scene.trigger_unlock_pulse();
    EXPECT_EQ(scene.interaction, InteractionState{});
}

TEST_F(SceneMessagesTest, TheUiIsFedAndComesBack) {
    EXPECT_FALSE(scene.handle_message(hub, window_event(WindowEvent::CursorMoved{3, 4})));

    base::ui_manager(scene);
    // The node serves as a marker: finding it again proves that the same UI came back and not a
    // freshly installed one.
    const auto node = base::ui_manager(scene).spawn_node(std::nullopt);
    EXPECT_FALSE(scene.handle_message(hub, window_event(WindowEvent::CursorMoved{3, 4})));
    ASSERT_TRUE(scene.ui);
    // The UI receives the raw window position, not the normalized one.
    EXPECT_EQ(base::ui_manager(scene).pointer, glm::vec2(3, 4));
    EXPECT_EQ(base::ui_manager(scene).nodes.count(node), 1u);

    scene.update(hub, 1.0f / 64.0f);
    ASSERT_TRUE(scene.ui);
    EXPECT_EQ(base::ui_manager(scene).nodes.count(node), 1u);
}

TEST_F(SceneMessagesTest, UiIsOutOfTheSceneDuringTheCall) {
    base::ui_manager(scene);
    const auto node = base::ui_manager(scene).spawn_node(std::nullopt);
    const bool result = scene.with_ui_taken_out([&](SceneUi& taken) {
        const auto& ui = dynamic_cast<const base::UiManager&>(taken);
        EXPECT_FALSE(scene.ui);
        EXPECT_EQ(ui.nodes.count(node), 1u);
        base::ui_manager(scene);  // installed meanwhile: released when the UI goes back
        return true;
    });
    EXPECT_TRUE(result);
    ASSERT_TRUE(scene.ui);
    EXPECT_EQ(base::ui_manager(scene).nodes.count(node), 1u);

    // The UI must go back on the exception path too, and the exception still reaches the caller.
    EXPECT_THROW(scene.with_ui_taken_out([](SceneUi&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    ASSERT_TRUE(scene.ui);
    EXPECT_EQ(base::ui_manager(scene).nodes.count(node), 1u);
}

TEST_F(SceneMessagesTest, UpdateStepsTheInteraction) {
    scene.handle_message(hub, msg::Pointer{0.5f, 0.5f, 1.0f, 0});
    scene.handle_message(hub, msg::Pointer{0.5f, 0.5f, 1.0f, 2});
    const float before = scene.interaction.ripple_slots[0].age;
    scene.update(hub, 0.05f);
    EXPECT_GT(scene.interaction.ripple_slots[0].age, before);
}

}  // namespace
}  // namespace core::engine
