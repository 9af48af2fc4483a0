/*
 * Drives UiManager through spawn calls, messages, layout passes and update steps, and checks the
 * tree, the rectangles and the answers it returns. A viewport message resolves the layout rules of
 * the nodes into layout_rect; a layout pass then derives visual and clip rectangles from the
 * ancestors, updates the widgets and sets the visibility of their scene entities. Recording
 * widgets keep a log of the updates they get, so a test can count passes and read the state a
 * widget was shown in. The last tests rest on that count: a message or step that changes nothing
 * shown must not run a pass.
 */
#include "base/ui_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "base/font/shared_font.h"
#include "base/panel.h"
#include "base/svg/svg_widget.h"
#include "base/text/text_widget.h"
#include "engine/engine_message.h"
#include "engine/message_hub.h"
#include "engine/scene.h"
#include "platform/window_event.h"
#include "support/fresh_process.h"
#include "support/recording_widget.h"
#include "util/panic.h"

namespace core::base {
namespace {

using korvel_test::RecordingWidget;
using korvel_test::WidgetLog;
using platform::WindowEvent;
using namespace layout;

engine::CameraOrthographic camera() {
    return {0, 0, 100, 100, -1, 1, 0, true};
}

// The receiving ends are locals and go away on return, so nothing in these tests reads what is
// sent through the hub.
engine::MessageHub make_hub() {
    auto [update_tx, update_rx] = util::make_channel<engine::SharedMessage>();
    auto [render_tx, render_rx] = util::make_channel<engine::SharedMessage>();
    return engine::MessageHub{update_tx, render_tx, std::nullopt, nullptr};
}

engine::EngineMessage window_event(WindowEvent::Kind kind) {
    return engine::msg::WindowEvent{
        std::make_shared<const WindowEvent>(WindowEvent{std::move(kind)})};
}

// Fills in just the UI rectangle and the scale; the other fields keep their defaults.
engine::msg::ViewportChanged viewport_of(std::array<float, 4> ui, float scale) {
    engine::msg::ViewportChanged v;
    v.ui_viewport = ui;
    v.scale_factor = scale;
    return v;
}

class UiManagerTest : public ::testing::Test {
  protected:
    // Places the tree in a viewport of that size at that scale.
    void place(float width, float height, float scale = 1.0f) {
        // It goes through a message because that is what resolves the layout rules. A bare
        // ui.layout() works with the rectangles the nodes already have.
        ui.handle_message(viewport_of({0, 0, width, height}, scale), scene, hub);
    }

    // A node with a recording widget; its log stays readable after the manager took it.
    std::uint64_t spawn(std::optional<std::uint64_t> parent, NodeLayout layout,
                        bool interactive = false, std::shared_ptr<WidgetLog>* log = nullptr) {
        // The log pointer has to be copied out before the widget is moved into the manager. Both
        // then share one log.
        RecordingWidget widget(scene, interactive);
        if (log != nullptr) {
            *log = widget.log;
        }
        return ui.spawn_widget(std::move(widget), parent, std::move(layout));
    }

    // The entity's flag is what a pass worked out from the node, its ancestors and the clipping.
    // The node's own visible flag can be true while this one is false. The node must have a
    // widget, or at() throws.
    bool entity_visible(std::uint64_t node) {
        return scene.find_entity(ui.widgets.at(node)->entity_id())->visible;
    }

    engine::MessageHub hub = make_hub();
    engine::Scene scene{1, camera()};
    // Declared last and so destroyed first, while the scene that holds the widgets' entities still
    // exists.
    UiManager ui;
};

// Node ids come from one counter for the whole process, and other tests may already have moved it.
// The first value can be checked only in a process that has spawned nothing.
class FirstNodeIdTest : public korvel_test::FreshProcessTest {};

TEST_F(FirstNodeIdTest, IsOneInAFreshProcess) {
    KORVEL_IN_FRESH_PROCESS({
        UiManager first;
        UiManager second;
        if (first.spawn_node(std::nullopt) != 1 || second.spawn_node(std::nullopt) != 2 ||
            take_node_id() != 3) {
            std::exit(1);
        }
    });
}

// Ids are compared with the first one taken here, since the counter may stand anywhere. The two
// managers draw from it in turn: a, a + 1, a + 2.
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
    // The unknown parent id is dropped and not stored, so a later pass does not look for a node
    // that is not there.
    EXPECT_FALSE(ui.nodes.at(lost).parent);
    EXPECT_EQ(ui.roots.size(), 1u);
}

TEST_F(UiManagerTest, ViewportChangedIsRoundedAndHandledEvenWhenDisabled) {
    ui.enabled = false;
    EXPECT_FALSE(ui.handle_message(viewport_of({0.4f, 1.6f, 1279.5f, 720.2f}, 1.5f), scene, hub));
    ASSERT_TRUE(ui.viewport);
    // The four values are rounded one by one: 0.4 to 0, 1.6 to 2, 1279.5 to 1280 and 720.2 to 720.
    // The scale is kept as it came.
    EXPECT_EQ(*ui.viewport, (Rect{0, 2, 1280, 720}));
    EXPECT_EQ(ui.scale, 1.5f);

    EXPECT_FALSE(ui.handle_message(window_event(WindowEvent::CursorMoved{5, 6}), scene, hub));
    // Pointer events are ignored while disabled, whereas the viewport above was taken, so a UI
    // switched on later has the current size.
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
    // Half a pixel from the touch point still counts as the touch.
    EXPECT_TRUE(ui.touch_mode);
    ui.handle_message(window_event(WindowEvent::Touch{1, platform::TouchPhase::Ended, 40, 50}),
                      scene, hub);
    EXPECT_FALSE(ui.touch_down);
    // 50 pixels from the last touch is a real mouse move and ends touch mode.
    ui.handle_message(window_event(WindowEvent::CursorMoved{90, 50}), scene, hub);
    EXPECT_FALSE(ui.touch_mode);
}

TEST_F(UiManagerTest, LayoutClipsChildrenToTheirParent) {
    const auto root = ui.spawn_node(std::nullopt);
    const auto child = ui.spawn_node(root);
    const auto sliver = ui.spawn_node(root);
    // The rectangles are written by hand. Without a viewport message the pass takes them as they
    // are, so this test covers clipping alone.
    ui.nodes.at(root).layout_rect = {0, 0, 100, 100};
    ui.nodes.at(child).layout_rect = {50, 80, 100, 40};
    ui.nodes.at(sliver).layout_rect = {0, 99.95f, 100, 10};
    ui.layout(hub, scene);

    EXPECT_EQ(ui.nodes.at(root).clip_rect, (Rect{0, 0, 100, 100}));
    EXPECT_EQ(ui.nodes.at(child).visual_rect, (Rect{50, 80, 100, 40}));
    // The part of {50, 80, 100, 40} inside the 100 by 100 root: 50 wide and 20 high. The visual
    // rectangle above keeps its full size.
    EXPECT_EQ(ui.nodes.at(child).clip_rect, (Rect{50, 80, 50, 20}));
    EXPECT_TRUE(ui.nodes.at(child).has_area);
    // Only 0.05 px of it lies inside the root, too little to count as area.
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
    // Hidden after the pass, so its rectangle is still filled in. The check on the exclusions
    // below therefore depends on the visible flag and not on an empty rectangle.
    ui.nodes.at(hidden).visible = false;

    vulkan::UiAnchor anchor;
    anchor.node_id = node + 1000;
    // An unknown node gives no placement, while the hidden node at the end of this test gives one
    // with an empty clip.
    EXPECT_FALSE(ui.resolve_anchor(anchor, 9));

    anchor.node_id = node;
    anchor.clip_below = header;
    anchor.exclude = {hidden, header};
    const auto placement = ui.resolve_anchor(anchor, 9);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->id, 9u);
    EXPECT_EQ(placement->rect, (std::array<float, 4>{0, 0, 200, 100}));
    // The header ends at y = 30, so the clip starts there and loses 30 of its 100 in height.
    EXPECT_EQ(placement->clip, (std::array<float, 4>{0, 30, 200, 70}));
    // The hidden node keeps its slot as zeros, and the header stays at the index it has in the
    // anchor's list.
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

// Changes to the copy's state, pointer and tree must not reach the original.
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

// A scene UI of another kind, as some other toolkit might provide.
class OtherUi final : public engine::SceneUi {
  public:
    // Answers as an empty UI would: it takes no message, asks for no redraw and resolves no
    // anchor.
    bool handle_message(const engine::EngineMessage&, engine::Scene&,
                        const engine::MessageHub&) override {
        return false;
    }
    bool update(float) override { return false; }
    void layout(const engine::MessageHub&, engine::Scene&) override {}
    std::unique_ptr<engine::SceneUi> clone() const override { return std::make_unique<OtherUi>(); }
    std::optional<glm::vec2> pointer_position() const override { return std::nullopt; }
    void set_pointer_position(std::optional<glm::vec2>) override {}
    std::optional<vulkan::RenderTargetPlacement> resolve_anchor(const vulkan::UiAnchor&,
                                                                std::uint64_t) const override {
        return std::nullopt;
    }
    void reset_node_states() override {}
};

TEST_F(UiManagerTest, TheScenesManagerIsInstalledOnceAndAnotherKindIsNotTakenForOne) {
    // Looking a manager up does not create one; ui_manager() does so on its first call and returns
    // the same object after that.
    EXPECT_EQ(find_ui_manager(scene), nullptr);
    UiManager& installed = ui_manager(scene);
    const auto node = installed.spawn_node(std::nullopt);
    EXPECT_EQ(&ui_manager(scene), &installed);
    ASSERT_EQ(find_ui_manager(scene), &installed);
    EXPECT_EQ(find_ui_manager(scene)->nodes.count(node), 1u);

    // From here on `installed` no longer refers to the scene's UI. With another kind in place the
    // lookup gives null, and ui_manager() throws instead of replacing it.
    scene.ui = std::make_unique<OtherUi>();
    EXPECT_EQ(find_ui_manager(scene), nullptr);
    EXPECT_THROW(ui_manager(scene), util::Panic);
}

TEST_F(UiManagerTest, ViewportChangedResolvesEveryRectangle) {
    const auto root = ui.spawn_node(std::nullopt, Fill{});
    const auto half =
        ui.spawn_node(root, ByOrientation{Fraction{0, 0, 1, 0.5f}, Inset{4, 0, 0, 0}});
    place(1280, 720, 2);
    const UiNode& r = ui.nodes.at(root);
    EXPECT_EQ(r.layout_rect, (Rect{0, 0, 1280, 720}));
    EXPECT_EQ(r.visual_rect, r.layout_rect);
    EXPECT_EQ(r.clip_rect, r.layout_rect);
    EXPECT_EQ(r.scale, 2.0f);
    EXPECT_EQ(ui.nodes.at(half).layout_rect, (Rect{8, 0, 1272, 720}));  // landscape branch

    place(720, 1280);
    EXPECT_EQ(ui.nodes.at(half).layout_rect, (Rect{0, 0, 720, 640}));
    EXPECT_EQ(ui.nodes.at(half).scale, 1.0f);

    // A plain pass keeps the rectangles a viewport gave.
    ui.nodes.at(root).layout = Inset{100, 100, 100, 100};
    ui.layout(hub, scene);
    EXPECT_EQ(ui.nodes.at(root).layout_rect, (Rect{0, 0, 720, 1280}));
}

TEST_F(UiManagerTest, ChildrenFollowTheScrollingOfTheirAncestors) {
    const auto root = ui.spawn_node(std::nullopt, Fill{});
    // Insets are given as left, top, right, bottom, so the list is {0, 50, 400, 250}.
    const auto list = ui.spawn_node(root, Inset{0, 50, 0, 0});
    const auto item = ui.spawn_node(list, Sized{true, false, 0, 100});
    const auto inner = ui.spawn_node(item, Inset{10, 10, 10, 10});
    const auto pinned = ui.spawn_node(list, Sized{true, false, 0, 100});
    place(400, 300);
    ui.nodes.at(list).scroll_offset = {0, -30};
    // Offset and overscroll add up: -30 + 10 moves the list's children by -20.
    ui.scroll_states[list].overscroll = 10;
    ui.nodes.at(pinned).pinned = true;
    ui.layout(hub, scene);

    // layout_rect stays unscrolled. The displacement goes into visual_rect alone, so repeated
    // passes do not add it up.
    EXPECT_EQ(ui.nodes.at(item).layout_rect, (Rect{0, 50, 400, 100}));
    EXPECT_EQ(ui.nodes.at(item).visual_rect, (Rect{0, 30, 400, 100}));
    // Shown from 30 to 130, but the list starts at 50, which leaves 80.
    EXPECT_EQ(ui.nodes.at(item).clip_rect, (Rect{0, 50, 400, 80}));
    // The item's displacement carries on to what it holds.
    EXPECT_EQ(ui.nodes.at(inner).visual_rect, (Rect{10, 40, 380, 80}));
    // Shown from 40 to 120 and cut at the same edge, which leaves 70.
    EXPECT_EQ(ui.nodes.at(inner).clip_rect, (Rect{10, 50, 380, 70}));
    // A pinned child follows neither the offset nor the overscroll.
    EXPECT_EQ(ui.nodes.at(pinned).visual_rect, (Rect{0, 50, 400, 100}));
}

TEST_F(UiManagerTest, ContentSizeAddsTrailingMargins) {
    // A container inset (10, 10, 10, 20) with a child 50 px taller than itself at scale 1,
    // and a grid cell whose unscaled gap is its trailing margin.
    struct Case {
        float scale;
        glm::vec2 content;
    };
    for (const Case& c : {Case{1, {390, 340}}, Case{2, {380, 680}}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale);
        UiManager fresh;
        // place() works on the fixture's manager, so that one is replaced. Nodes left from the
        // first scale would otherwise still be in the tree.
        ui = std::move(fresh);
        const auto root = ui.spawn_node(std::nullopt, Fill{});
        const auto container = ui.spawn_node(root, Inset{10, 10, 10, 20});
        ui.spawn_node(container, Sized{true, false, 0, 320});
        ui.spawn_node(container, Grid{20, 6, 0, 1});
        place(400, 300, c.scale);
        // At scale 1 the container is 380 wide and its tall child 320 high; the container's own
        // right and bottom insets, 10 and 20, come on top: 390 by 340. At scale 2 sizes and insets
        // double, giving 360 + 20 by 640 + 40. The grid cell ends far above the tall child and
        // does not decide the height.
        EXPECT_EQ(ui.nodes.at(container).content_size, c.content);
    }
}

TEST_F(UiManagerTest, HiddenNodesHideTheirSubtreeAndWriteNothing) {
    std::shared_ptr<WidgetLog> root_log;
    std::shared_ptr<WidgetLog> child_log;
    std::shared_ptr<WidgetLog> grandchild_log;
    std::shared_ptr<WidgetLog> sliver_log;
    const auto root = spawn(std::nullopt, Fill{}, false, &root_log);
    const auto child = spawn(root, Inset{10, 10, 10, 10}, false, &child_log);
    const auto grandchild = spawn(child, Fill{}, false, &grandchild_log);
    // Starts at y = 99.95 in a root 100 high.
    const auto sliver = spawn(root, Fraction{0, 0.9995f, 1, 0.5f}, false, &sliver_log);
    place(200, 100);
    EXPECT_TRUE(entity_visible(root));
    EXPECT_TRUE(entity_visible(grandchild));
    EXPECT_FALSE(entity_visible(sliver));  // clipped to 0.05 px
    EXPECT_TRUE(ui.nodes.at(sliver).visible);

    ui.nodes.at(child).visible = false;
    // Counts are taken just before the pass that hides the subtree. That pass must switch the
    // entities off without calling update on their widgets.
    const int updates = grandchild_log->updates;
    const int child_updates = child_log->updates;
    ui.layout(hub, scene);
    EXPECT_TRUE(entity_visible(root));
    EXPECT_FALSE(entity_visible(child));
    EXPECT_FALSE(entity_visible(grandchild));
    EXPECT_EQ(grandchild_log->updates, updates);
    EXPECT_EQ(child_log->updates, child_updates);
    EXPECT_GT(sliver_log->updates, 0);  // clipped away, but not hidden

    ui.nodes.at(child).visible = true;
    ui.layout(hub, scene);
    EXPECT_TRUE(entity_visible(grandchild));
    EXPECT_GT(grandchild_log->updates, updates);
    EXPECT_EQ(grandchild_log->visual_rect, (Rect{10, 10, 180, 80}));

    // A node the layout pass leaves alone is still updated by the widget pass.
    ui.nodes.at(root).skip_layout_update = true;
    const int root_updates = root_log->updates;
    ui.layout(hub, scene);
    // Exactly one more: the update by the widget pass is all that is left for a skipped node.
    EXPECT_EQ(root_log->updates, root_updates + 1);
}

// The tile holds a plain label, a button with its own label, and a switched-off button with
// another. The states are set by hand to different values, so the log shows which node a widget
// took its state from.
TEST_F(UiManagerTest, WidgetsShowTheStateOfTheirNearestInteractiveNode) {
    std::shared_ptr<WidgetLog> label;
    std::shared_ptr<WidgetLog> inner_button;
    std::shared_ptr<WidgetLog> inner_label;
    std::shared_ptr<WidgetLog> switched_off;
    std::shared_ptr<WidgetLog> deep_label;
    const auto tile = spawn(std::nullopt, Fill{}, true);
    spawn(tile, Fill{}, false, &label);
    const auto button = spawn(tile, Fill{}, true, &inner_button);
    spawn(button, Fill{}, false, &inner_label);
    const auto off = spawn(tile, Fill{}, true, &switched_off);
    spawn(off, Fill{}, false, &deep_label);
    // The widget itself is still an interactive one; this switch on the node is what passes the
    // lookup on to the tile.
    ui.set_interactive(off, false);
    ui.nodes.at(tile).state = kNodePressed;
    ui.nodes.at(button).state = kNodeHover;
    ui.nodes.at(off).state = kNodeIdle;
    ui.layout(hub, scene);

    EXPECT_EQ(label->states.back(), kNodePressed);
    // An interactive node keeps its own state: a button inside a pressed tile is only hovered.
    EXPECT_EQ(inner_button->states.back(), kNodeHover);
    EXPECT_EQ(inner_label->states.back(), kNodeHover);
    // A node switched off is no longer interactive: it and what it holds follow the tile.
    EXPECT_EQ(switched_off->states.back(), kNodePressed);
    EXPECT_EQ(deep_label->states.back(), kNodePressed);
    // Every update of the pass sees the same state, and the node keeps its own.
    for (const auto state : label->states) {
        EXPECT_EQ(state, kNodePressed);
    }
    EXPECT_EQ(ui.nodes.at(off).state, kNodeIdle);
}

TEST_F(UiManagerTest, ANodeWhoseParentIsGoneStopsThePass) {
    const auto root = ui.spawn_node(std::nullopt, Fill{});
    ui.spawn_node(root, Fill{});
    // Broken by hand, because spawn_node drops an unknown parent and cannot produce this tree.
    ui.nodes.at(root).parent = root + 1000;
    try {
        ui.layout(hub, scene);
        // Reached only if the pass returned normally. The try block, in place of EXPECT_THROW,
        // allows the message to be checked too.
        FAIL() << "placed a node without its parent";
    } catch (const util::Panic& stop) {
        EXPECT_STREQ(stop.what(), "Parent node missing");
    }
}

TEST_F(UiManagerTest, TreeOperations) {
    const auto a = ui.spawn_node(std::nullopt);
    const auto b = ui.spawn_node(std::nullopt);
    const auto c = ui.spawn_node(std::nullopt);
    const auto x = ui.spawn_node(a);
    const auto y = ui.spawn_node(a);
    const auto z = ui.spawn_node(y);
    // To the front means to the end of the sibling list: roots a, b, c become b, c, a, and the
    // children x, y become y, x. The other nodes keep their order, and an unknown id changes
    // nothing.
    ui.bring_to_front(a);
    ui.bring_to_front(x);
    ui.bring_to_front(a + 1000);
    EXPECT_EQ(ui.roots, (std::vector<std::uint64_t>{b, c, a}));
    EXPECT_EQ(ui.nodes.at(a).children, (std::vector<std::uint64_t>{y, x}));

    EXPECT_TRUE(ui.is_shown(z));
    ui.nodes.at(a).visible = false;
    // z and its parent y are still marked visible; the hidden root above them decides.
    EXPECT_FALSE(ui.is_shown(z));
    EXPECT_TRUE(ui.is_shown(b));
    EXPECT_FALSE(ui.is_shown(a + 1000));

    ui.set_interactive(x, false);
    ui.set_interactive(a + 1000, false);
    EXPECT_FALSE(ui.nodes.at(x).interactive);
    EXPECT_FALSE(ui.is_interactive(b));  // no widget

    ui.set_scroll_blocker(b, true);
    ui.set_scroll_blocker(c, true);
    // Unblocking b leaves the blocker set for c in place, as blockers are kept per node.
    ui.set_scroll_blocker(b, false);
    EXPECT_EQ(ui.scroll_blockers, (std::unordered_set<std::uint64_t>{c}));

    ui.attach_scrollbar(a, x, y);
    ui.attach_scrollbar(a, y, z);  // replaces
    EXPECT_TRUE(ui.nodes.at(x).pinned);
    // z came in as the thumb, which starts hidden. Track and thumb are both pinned, so they stay
    // put while the list's content scrolls.
    EXPECT_FALSE(ui.nodes.at(z).visible);
    EXPECT_TRUE(ui.nodes.at(z).pinned);
    EXPECT_EQ(ui.scrollbars.at(a), std::make_pair(y, z));
}

TEST_F(UiManagerTest, CloneCopiesEveryWidget) {
    std::shared_ptr<WidgetLog> log;
    const auto node = spawn(std::nullopt, Fill{}, true, &log);
    const std::unique_ptr<engine::SceneUi> cloned = ui.clone();
    auto& copy = dynamic_cast<UiManager&>(*cloned);
    EXPECT_EQ(log->clones, 1);
    ASSERT_EQ(copy.widgets.count(node), 1u);
    // The copy needs a widget object of its own, or a pass on either tree would change what the
    // other one shows.
    EXPECT_NE(copy.widgets.at(node).get(), ui.widgets.at(node).get());
    EXPECT_TRUE(copy.is_interactive(node));
    copy.layout(hub, scene);
    // The pass ran on the copy, so a count above 0 here would mean that the two trees share a
    // widget.
    EXPECT_EQ(log->updates, 0);  // the copy's widget keeps its own log
}

TEST_F(UiManagerTest, UpdateReportsAnimatingWidgets) {
    ui.spawn_widget(RecordingWidget(scene, false), std::nullopt, Fill{});
    // A spawn is itself a change that calls for a pass. Laying out first settles it, so the answer
    // of update() depends on the widget alone.
    ui.layout(hub, scene);
    EXPECT_FALSE(ui.update(1.0f / 64));
    ui.spawn_widget(RecordingWidget(scene, false, true), std::nullopt, Fill{});
    ui.layout(hub, scene);
    EXPECT_TRUE(ui.update(1.0f / 64));
    // The answer does not depend on time having passed.
    EXPECT_TRUE(ui.update(0.0f));
}

// The picker's start-up logo under its overlay: pulsing paths and a widget that always
// animates, then the overlay hidden for good.
TEST_F(UiManagerTest, AHiddenWidgetNeitherAnimatesNorWrites) {
    const auto root = spawn(std::nullopt, Fill{});
    const auto overlay = ui.spawn_node(root, Fill{});
    const auto holder = ui.spawn_node(overlay, Centered{40, 40});
    // The last argument makes the widget report that it is animating for as long as it exists. The
    // log is taken before the move, as in spawn().
    RecordingWidget beating(scene, false, true);
    const std::shared_ptr<WidgetLog> beat = beating.log;
    ui.spawn_widget(std::move(beating), holder, Fill{});
    std::vector<std::uint64_t> paths;
    for (const SvgKind kind :
         {SvgKind::Glow, SvgKind::Pulse, SvgKind::GlowLate, SvgKind::PulseLate}) {
        paths.push_back(ui.spawn_widget(SvgWidget(scene, shared_font()->glyphs.at(0xE013), kind),
                                        holder, Fill{}));
    }
    place(200, 100);
    EXPECT_TRUE(ui.update(1.0f / 64));

    ui.nodes.at(overlay).visible = false;
    // Hiding changes the picture, so one more step reports true. The pass after it takes the
    // change up, and from then on the tree must be quiet.
    ASSERT_TRUE(ui.update(1.0f / 64));  // the hiding itself is drawn once
    ui.layout(hub, scene);
    std::vector<engine::Entity*> entities;
    for (const std::uint64_t path : paths) {
        EXPECT_FALSE(entity_visible(path));
        engine::Entity* entity = scene.find_entity(ui.widgets.at(path)->entity_id());
        // The hiding pass may have left these flags set. Cleared here, they show any write made by
        // the steps below.
        entity->uniforms_dirty = entity->transform.dirty = entity->visibility_dirty = false;
        entities.push_back(entity);
    }
    const int updates = beat->updates;
    for (int step = 0; step < 8; ++step) {
        // The steps add up to an eighth of a second, in which the pulses and the beating widget
        // would have moved if they were shown.
        EXPECT_FALSE(ui.update(1.0f / 64)) << step;
        ui.layout(hub, scene);  // even a pass run regardless writes nothing of them
    }
    EXPECT_EQ(beat->updates, updates);
    for (const engine::Entity* entity : entities) {
        EXPECT_FALSE(entity->uniforms_dirty || entity->transform.dirty || entity->visibility_dirty);
    }

    // Hiding suspends the animations and does not end them.
    ui.nodes.at(overlay).visible = true;
    EXPECT_TRUE(ui.update(1.0f / 64));
}

// The update thread hands the UI a Tick every step and a FramePresented every frame: neither
// moves anything by itself, so over an unchanged tree and pointer the last answer holds.
TEST_F(UiManagerTest, AMessageThatMovesNothingLaysNothingOut) {
    std::shared_ptr<WidgetLog> button_log;
    std::shared_ptr<WidgetLog> label_log;
    const auto root = spawn(std::nullopt, Fill{});
    // The button covers the left half, x from 0 to 100, and the label the right half. The label
    // takes no pointer, but being shown it is updated in a pass, so its count stands for passes
    // run.
    const auto button = spawn(root, Inset{0, 0, 100, 0}, true, &button_log);
    spawn(root, Inset{100, 0, 0, 0}, false, &label_log);
    place(200, 100);
    ui.handle_message(window_event(WindowEvent::CursorMoved{50, 50}), scene, hub);
    const engine::EngineMessage tick = engine::msg::Tick{};
    const engine::EngineMessage presented = engine::msg::FramePresented{};
    EXPECT_TRUE(ui.handle_message(tick, scene, hub)) << "the hover test over the button takes it";
    // Counted after one tick, so that anything the cursor move left to do is already done.
    const int updates = label_log->updates;
    for (int i = 0; i < 4; ++i) {
        // No pass runs, yet the answer stays true: it is the one kept from the last hover test.
        // Returning false here would let a message through while the pointer is over the button.
        EXPECT_TRUE(ui.handle_message(i % 2 == 0 ? tick : presented, scene, hub));
    }
    EXPECT_EQ(label_log->updates, updates);
    EXPECT_EQ(ui.nodes.at(button).state, kNodeHover);

    // A pointer the engine moved, or a changed tree, makes the next one a pass again.
    ui.set_pointer_position(glm::vec2(150, 50));
    // 150 lies over the label, which takes no pointer, so the answer changes as well as the
    // button's state.
    EXPECT_FALSE(ui.handle_message(tick, scene, hub));
    EXPECT_EQ(ui.nodes.at(button).state, kNodeIdle);
    EXPECT_GT(label_log->updates, updates);
    const int idle = label_log->updates;
    EXPECT_FALSE(ui.handle_message(tick, scene, hub));
    EXPECT_EQ(label_log->updates, idle);
    ui.nodes.at(button).visible = false;
    // The pointer is where it was, so the changed tree alone has to cause this pass.
    ui.handle_message(tick, scene, hub);
    EXPECT_GT(label_log->updates, idle);
    EXPECT_FALSE(entity_visible(button));
}

// The engine lays a scene's UI out after a step that says so: only when something moved or the
// tree changed since the last pass.
TEST_F(UiManagerTest, AStepLaysOutOnlyWhatChanged) {
    // The fixture's own manager is not part of the scene. scene.update() and
    // scene.handle_message() reach the one installed here.
    scene.ui = std::make_unique<UiManager>();
    UiManager& tree = ui_manager(scene);
    RecordingWidget watcher(scene, false);
    const std::shared_ptr<WidgetLog> passes = watcher.log;
    // The watcher is the root and stays shown, so a pass raises its update count.
    const auto root = tree.spawn_widget(std::move(watcher), std::nullopt, Fill{});
    const auto list = tree.spawn_node(root, Inset{0, 0, 0, 0});
    tree.nodes.at(list).scrollable = true;
    const auto item =
        tree.spawn_widget(RecordingWidget(scene, true), list, Sized{true, false, 0, 300});
    const auto hidden = tree.spawn_node(root, Fill{});
    const auto under_hidden = tree.spawn_node(hidden, Fill{});
    tree.nodes.at(hidden).visible = false;
    const auto panel = tree.spawn_widget(Panel(scene), root, Inset{10, 10, 10, 10});
    const auto label =
        tree.spawn_widget(TextWidget(scene, "A", 20, 0, TextAlign::left()), root, Fill{});
    scene.handle_message(hub, viewport_of({0, 0, 200, 100}, 1.0f));
    // Gives the base class, so the cases below use the setters that get no scene. The widget can
    // then only note the change, and the next step has to find it.
    const auto widget = [&](std::uint64_t id) -> Widget& { return *tree.widgets.at(id); };
    // One step draws what the viewport pass left to do (the widgets' first colours).
    scene.update(hub, 1.0f / 64);

    struct Case {
        const char* change;
        std::function<void()> make;
        bool lays_out;
    };
    // The cases run in order on one tree and build on each other: the item is shown again after
    // being hidden, and the second opacity of 0.5 is no change because the first has been set.
    // Moving or removing a case can change what the later ones test.
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"a node hidden", [&] { tree.nodes.at(item).visible = false; }, true},
        {"shown again", [&] { tree.nodes.at(item).visible = true; }, true},
        {"the list scrolled", [&] { tree.nodes.at(list).scroll_offset.y = -20; }, true},
        {"a node brought to the front", [&] { tree.bring_to_front(list); }, true},
        {"a node's interaction off", [&] { tree.set_interactive(item, false); }, true},
        {"a node hovered", [&] { tree.nodes.at(item).state = kNodeHover; }, true},
        {"a node spawned", [&] { tree.spawn_node(root, Fill{}); }, true},
        {"a panel's new opacity", [&] { widget(panel).set_opacity(0.5f); }, true},
        {"the same opacity again", [&] { widget(panel).set_opacity(0.5f); }, false},
        {"a panel's new corner radius", [&] { widget(panel).set_corner_radius(4); }, true},
        {"a colour for a new state",
         [&] {
             widget(panel).set_color(kNodePressed, {1, 0, 0, 1});
         },
         true},
        {"a text replaced", [&] { widget(label).set_text("B"); }, true},
        {"the same text colour again",
         [&] {
             // Reads the current target back and sets it again, so the value is equal whatever the
             // default colour is.
             widget(label).set_color(kNodeIdle,
                                     dynamic_cast<TextWidget&>(widget(label)).colors()[0].target);
         },
         false},
        {"a change below a hidden node", [&] { tree.nodes.at(under_hidden).visible = false; },
         false},
        {"a node spawned below a hidden one", [&] { tree.spawn_node(hidden, Fill{}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        const int before = passes->updates;
        c.make();
        scene.update(hub, 1.0f / 64);
        // Compares whether a pass ran, not how many updates it made, since one pass may update a
        // widget more than once.
        EXPECT_EQ(passes->updates > before, c.lays_out);
        const int after = passes->updates;
        // The change must be used up by the step before. A mark left standing, or an animation
        // started by one of these changes, would show as another pass here.
        scene.update(hub, 1.0f / 64);
        EXPECT_EQ(passes->updates, after) << "a second step with nothing changed";
    }
}

}  // namespace
}  // namespace core::base
