/*
 * Checks the preview page: converting pointer state between rectangles, then opening, laying out
 * and closing the page through the event handler. OpenPreview makes the page a scene of its own, a
 * tick after layout builds the preview scene for its area, and BackToPicker with a further tick
 * leaves neither behind. The engine is not running, so lay_out_page has to write the rectangles
 * between two ticks; without it no preview is built.
 */
#include "picker/preview_page.h"

#include "app_event_handler.h"
#include "base/ui_manager.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "picker/picker_registry.h"
#include "scenes/scene_spawn.h"
#include "support/resident_memory.h"
#include "vulkan/render_target_registry.h"

#include <gtest/gtest.h>

namespace drelvane {
namespace {

using core::base::UiManager;
using core::engine::Engine;
using core::engine::InteractionState;
namespace msg = core::engine::msg;

TEST(RemapInteractionTest, PositionsMoveFromTheViewportIntoTheRectangle) {
    InteractionState state;
    state.position = {0.5f, 0.5f};
    state.velocity = {1.0f, -2.0f};
    state.press = 0.7f;
    state.ripple_slots[3].position = {0.25f, 0.75f};
    state.ripple_slots[3].strength = 1.0f;
    struct Case {
        const char* what;
        std::array<float, 4> v;
        std::array<float, 4> r;
        glm::vec2 position;
        glm::vec2 velocity;
        glm::vec2 ripple;
    };
    // Positions go through pixels: in the first case 0.5 of 1000 by 800 is (500, 400), and (500 -
    // 100) / 400 and (400 - 200) / 200 both give 1. Velocity only scales, 1 * 1000 / 400 = 2.5.
    // The ripple's y becomes (600 - 200) / 200 = 2, so points outside the rectangle are not
    // clamped. Where either rectangle has no area, the state comes back unchanged.
    const Case cases[] = {
        {"inner rectangle",
         {0, 0, 1000, 800},
         {100, 200, 400, 200},
         {1.0f, 1.0f},
         {2.5f, -8.0f},
         {0.375f, 2.0f}},
        {"offset viewport",
         {100, 0, 1000, 800},
         {100, 0, 1000, 800},
         {0.5f, 0.5f},
         {1, -2},
         {0.25f, 0.75f}},
        {"rectangle without area",
         {0, 0, 1000, 800},
         {10, 10, 0, 100},
         {0.5f, 0.5f},
         {1, -2},
         {0.25f, 0.75f}},
        {"viewport without area",
         {0, 0, 1000, 0},
         {10, 10, 100, 100},
         {0.5f, 0.5f},
         {1, -2},
         {0.25f, 0.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InteractionState out = remap_interaction_state(state, c.v, c.r);
        EXPECT_EQ(out.position, c.position);
        EXPECT_EQ(out.velocity, c.velocity);
        EXPECT_EQ(out.ripple_slots[3].position, c.ripple);
        EXPECT_EQ(out.ripple_slots[3].strength, 1.0f);
        EXPECT_EQ(out.press, 0.7f);
        EXPECT_EQ(out.last_position, state.last_position);
    }
}

// A picker handler on an engine that is not running: the test lays the page out by hand.
class PreviewPageTest : public testing::Test {
  protected:
    void SetUp() override {
        auto registry = engine_.scenes->write();
        handler_.page_scene = register_scene_with_camera(*registry, app_scene_camera());
        core::base::ui_manager(*registry->find(handler_.page_scene)->write());
        handler_.picker = PickerState::create(handler_.page_scene, false);
        handler_.startup_done = true;
    }

    std::size_t scene_count() { return engine_.scenes->read()->scenes.size(); }
    // What the update thread's layout would give the page's preview area.
    void lay_out_page(std::uint64_t page) {
        // Needs a page that OpenPreview has already built, since that registers the area looked up
        // here.
        const std::uint64_t area = *preview_area_of(page);
        auto registry = engine_.scenes->read();
        auto scene = registry->find(page)->write();
        scene->viewport_rect = {0, 0, 1280, 720};
        core::base::UiNode& node = core::base::ui_manager(*scene).nodes.at(area);
        node.layout_rect = node.visual_rect = node.clip_rect = {0, 64, 1280, 572};
        node.has_area = true;
        scene->interaction.position = {0.5f, 0.5f};
    }
    // The page has no layout at the first tick, so the second one builds the preview. The last
    // tick runs with the picker current again, so that work a close leaves to a tick is done
    // before anything is counted.
    void open_and_close(SceneKind kind) {
        handler_.carry_out({PickerActionCode::OpenPreview, scene_id(kind)}, engine_);
        handler_.on_message(msg::Tick{}, engine_);
        lay_out_page(handler_.picker.current_scene);
        handler_.on_message(msg::Tick{}, engine_);
        handler_.carry_out({PickerActionCode::BackToPicker}, engine_);
        handler_.on_message(msg::Tick{}, engine_);
    }

    Engine engine_ = Engine::new_service({});
    AppEventHandler handler_;
};

TEST_F(PreviewPageTest, ThePageGetsItsPreviewOnceLaidOutAndPassesThePointerOn) {
    handler_.carry_out({PickerActionCode::OpenPreview, scene_id(SceneKind::Love)}, engine_);
    const std::uint64_t page = handler_.picker.current_scene;
    ASSERT_NE(page, handler_.page_scene);
    EXPECT_EQ(handler_.picker.preview_kind, SceneKind::Love);
    EXPECT_TRUE(handler_.picker.apply_button);
    // The node stored by register_preview_nodes is the one the state takes as its back button.
    EXPECT_EQ(handler_.picker.back_button, preview_nodes_of(page));
    ASSERT_TRUE(bindings_of(page));
    EXPECT_EQ(bindings_of(page)->size(), 18u);
    // The tile map is empty, so the action comes from the state's own apply button.
    EXPECT_EQ(picker_action_at(handler_.picker, *handler_.picker.apply_button, {}),
              (PickerAction{PickerActionCode::ApplyScene, scene_id(SceneKind::Love), 1}));

    handler_.on_message(msg::Tick{}, engine_);
    EXPECT_FALSE(handler_.page_preview.kind) << "no preview before the page has been laid out";

    lay_out_page(page);
    handler_.on_message(msg::Tick{}, engine_);
    ASSERT_EQ(handler_.page_preview.kind, SceneKind::Love);
    auto registry = engine_.scenes->read();
    auto preview = registry->find(handler_.page_preview.scene)->read();
    EXPECT_EQ(preview->fixed_viewport, (std::array<float, 4>{0, 0, 1280, 572}));
    // The pointer sits at y = 0.5 * 720 = 360 in the page, 296 px below the area's top at 64, so
    // at about 0.517 of its height. In x the page and the area are both 1280 wide and 0.5 would
    // stay 0.5.
    EXPECT_FLOAT_EQ(preview->interaction.position.y, (360.0f - 64.0f) / 572.0f);
}

TEST_F(PreviewPageTest, OpeningAndClosingAHundredTimesLeavesNothingBehind) {
    const SceneKind kinds[] = {SceneKind::Love, SceneKind::Fireflies, SceneKind::Korvel};
    for (const SceneKind kind : kinds) {
        open_and_close(kind);  // every kind's first build fills caches
    }
    // Counted after the warm-up, so that only growth from the hundred rounds shows.
    const std::size_t scenes = scene_count();
    const std::size_t registered = registered_scene_count();
    const auto resident = korvel_test::resident_bytes();

    for (int i = 0; i < 100; ++i) {
        open_and_close(kinds[i % 3]);
    }
    // The one scene left is the picker page.
    EXPECT_EQ(scenes, 1u);
    EXPECT_EQ(scene_count(), scenes);
    EXPECT_EQ(registered_scene_count(), registered);
    EXPECT_TRUE(core::vulkan::render_target_ids().empty());
    EXPECT_EQ(handler_.picker.current_scene, handler_.page_scene);
    // AddressSanitizer holds freed blocks back from reuse, so resident memory grows there
    // whatever the pages do; the counts above still hold.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    constexpr bool kResidentMeansSomething = true;
#else
    // A constant, instead of cutting the check out, keeps the check compiled and resident used in
    // sanitizer builds too.
    constexpr bool kResidentMeansSomething = false;
#endif
    // With no first reading the check is skipped. Spread over a hundred rounds, the 4 MiB allowed
    // come to about 42 kB each.
    if (kResidentMeansSomething && resident) {
        // A page left behind is some hundreds of kilobytes; a hundred of them would show.
        EXPECT_LT(*korvel_test::resident_bytes(), *resident + 4u * 1024u * 1024u);
    }
}

}  // namespace
}  // namespace drelvane
