#include "base/ui_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "engine/engine_message.h"
#include "engine/message_hub.h"
#include "engine/scene.h"
#include "platform/window_event.h"

namespace core::base {
namespace {

using platform::WindowEvent;

engine::CameraOrthographic camera() {
    return {0, 0, 100, 100, -1, 1, 0, true};
}

engine::MessageHub make_hub() {
    auto [update_tx, update_rx] = util::make_channel<engine::SharedMessage>();
    auto [render_tx, render_rx] = util::make_channel<engine::SharedMessage>();
    return engine::MessageHub{update_tx, render_tx, std::nullopt, nullptr};
}

engine::EngineMessage window_event(WindowEvent::Kind kind) {
    return engine::msg::WindowEvent{
        std::make_shared<const WindowEvent>(WindowEvent{std::move(kind)})};
}

engine::msg::ViewportChanged viewport_of(std::array<float, 4> ui, float scale) {
    engine::msg::ViewportChanged v;
    v.ui_viewport = ui;
    v.scale_factor = scale;
    return v;
}

class UiManagerTest : public ::testing::Test {
  protected:
    engine::MessageHub hub = make_hub();
    engine::Scene scene{1, camera()};
    UiManager ui;
};

TEST_F(UiManagerTest, NodeIdsCountAcrossManagers) {
    UiManager other;
    const auto a = ui.spawn_node(std::nullopt);
    const auto b = other.spawn_node(std::nullopt);
    const auto c = ui.spawn_node(a);
    EXPECT_GE(a, 1u);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    EXPECT_EQ(ui.roots, (std::vector<std::uint64_t>{a}));
    EXPECT_EQ(ui.nodes.at(a).children, (std::vector<std::uint64_t>{c}));
    EXPECT_EQ(ui.nodes.at(c).parent, a);
    EXPECT_EQ(ui.nodes.at(c).state, kNodeIdle);

    // Under a parent that is not in the tree: kept, but in no list.
    const auto lost = ui.spawn_node(a + 1000);
    EXPECT_EQ(ui.nodes.count(lost), 1u);
    EXPECT_FALSE(ui.nodes.at(lost).parent);
    EXPECT_EQ(ui.roots.size(), 1u);
}

TEST_F(UiManagerTest, ViewportChangedIsRoundedAndHandledEvenWhenDisabled) {
    ui.enabled = false;
    EXPECT_FALSE(ui.handle_message(viewport_of({0.4f, 1.6f, 1279.5f, 720.2f}, 1.5f), scene, hub));
    ASSERT_TRUE(ui.viewport);
    EXPECT_EQ(*ui.viewport, (Rect{0, 2, 1280, 720}));
    EXPECT_EQ(ui.scale, 1.5f);

    EXPECT_FALSE(ui.handle_message(window_event(WindowEvent::CursorMoved{5, 6}), scene, hub));
    EXPECT_FALSE(ui.pointer);
}

TEST_F(UiManagerTest, PointerFollowsCursorAndTouch) {
    ui.handle_message(window_event(WindowEvent::CursorMoved{5, 6}), scene, hub);
    EXPECT_EQ(ui.pointer, glm::vec2(5, 6));
    EXPECT_FALSE(ui.touch_mode);

    ui.handle_message(window_event(WindowEvent::Touch{1, platform::TouchPhase::Started, 40, 50}),
                      scene, hub);
    EXPECT_EQ(ui.pointer, glm::vec2(40, 50));
    EXPECT_TRUE(ui.touch_mode);
    EXPECT_TRUE(ui.touch_down);
    // The cursor move a window system makes after a touch lands on the touch point.
    ui.handle_message(window_event(WindowEvent::CursorMoved{40.5, 50}), scene, hub);
    EXPECT_TRUE(ui.touch_mode);
    ui.handle_message(window_event(WindowEvent::Touch{1, platform::TouchPhase::Ended, 40, 50}),
                      scene, hub);
    EXPECT_FALSE(ui.touch_down);
    ui.handle_message(window_event(WindowEvent::CursorMoved{90, 50}), scene, hub);
    EXPECT_FALSE(ui.touch_mode);
}

TEST_F(UiManagerTest, LayoutClipsChildrenToTheirParent) {
    const auto root = ui.spawn_node(std::nullopt);
    const auto child = ui.spawn_node(root);
    const auto sliver = ui.spawn_node(root);
    ui.nodes.at(root).layout_rect = {0, 0, 100, 100};
    ui.nodes.at(child).layout_rect = {50, 80, 100, 40};
    ui.nodes.at(sliver).layout_rect = {0, 99.95f, 100, 10};
    ui.layout(hub, scene);

    EXPECT_EQ(ui.nodes.at(root).clip_rect, (Rect{0, 0, 100, 100}));
    EXPECT_EQ(ui.nodes.at(child).visual_rect, (Rect{50, 80, 100, 40}));
    EXPECT_EQ(ui.nodes.at(child).clip_rect, (Rect{50, 80, 50, 20}));
    EXPECT_TRUE(ui.nodes.at(child).has_area);
    EXPECT_FALSE(ui.nodes.at(sliver).has_area);
}

TEST_F(UiManagerTest, ResolveAnchor) {
    const auto node = ui.spawn_node(std::nullopt);
    const auto header = ui.spawn_node(std::nullopt);
    const auto hidden = ui.spawn_node(std::nullopt);
    ui.nodes.at(node).layout_rect = {0, 0, 200, 100};
    ui.nodes.at(header).layout_rect = {0, 0, 200, 30};
    ui.nodes.at(hidden).layout_rect = {10, 10, 5, 5};
    ui.layout(hub, scene);
    ui.nodes.at(hidden).visible = false;

    vulkan::UiAnchor anchor;
    anchor.node_id = node + 1000;
    EXPECT_FALSE(ui.resolve_anchor(anchor, 9));

    anchor.node_id = node;
    anchor.clip_below = header;
    anchor.exclude = {hidden, header};
    const auto placement = ui.resolve_anchor(anchor, 9);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->id, 9u);
    EXPECT_EQ(placement->rect, (std::array<float, 4>{0, 0, 200, 100}));
    EXPECT_EQ(placement->clip, (std::array<float, 4>{0, 30, 200, 70}));
    EXPECT_EQ(placement->exclusions[0], (std::array<float, 4>{}));
    EXPECT_EQ(placement->exclusions[1], (std::array<float, 4>{0, 0, 200, 30}));

    // A clip node below the whole clip leaves no height, never a negative one.
    ui.nodes.at(header).visual_rect = {0, 0, 200, 150};
    EXPECT_EQ(ui.resolve_anchor(anchor, 9)->clip, (std::array<float, 4>{0, 150, 200, 0}));

    // A hidden anchored node shows nothing.
    ui.nodes.at(node).visible = false;
    anchor.clip_below.reset();
    EXPECT_EQ(ui.resolve_anchor(anchor, 9)->clip, (std::array<float, 4>{}));
}

TEST_F(UiManagerTest, CloneIsDeep) {
    const auto node = ui.spawn_node(std::nullopt);
    ui.pointer = glm::vec2(1, 2);
    const std::unique_ptr<engine::SceneUi> cloned = ui.clone();
    UiManager& copy = dynamic_cast<UiManager&>(*cloned);
    copy.nodes.at(node).state = kNodeHover;
    copy.pointer.reset();
    copy.spawn_node(node);
    EXPECT_EQ(ui.nodes.at(node).state, kNodeIdle);
    EXPECT_TRUE(ui.nodes.at(node).children.empty());
    EXPECT_EQ(ui.pointer, glm::vec2(1, 2));
}

}  // namespace
}  // namespace core::base
