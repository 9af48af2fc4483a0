#pragma once

#include <glm/vec2.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/node_layout.h"
#include "base/rect.h"
#include "base/scroll_state.h"
#include "base/ui_clock.h"
#include "base/ui_node.h"
#include "base/widget.h"
#include "engine/scene_ui.h"
#include "platform/window_event.h"
#include "vulkan/records/render_target_anchor.h"

namespace core::base {

// Where an anchored preview is shown: the node's visual rectangle, its clip, the two
// rectangles cut out of it and the caller's value.
using ResolvedAnchor = vulkan::RenderTargetPlacement;

// Node ids of every manager of the process; the first handed out is 1, none is reused.
std::uint64_t take_node_id();

// The retained UI tree of one scene, held by the scene and used under the scene's lock: the
// nodes and their widgets, the pointer, scrolling, placement and anchor resolution.
class UiManager final : public engine::SceneUi {
  public:
    UiManager() = default;
    // Deep: every widget is copied through Widget::box_clone.
    UiManager(const UiManager& other);
    UiManager& operator=(const UiManager& other);
    UiManager(UiManager&&) noexcept = default;
    UiManager& operator=(UiManager&&) noexcept = default;
    ~UiManager() override = default;

    // Adds a node drawn by `widget` under `parent` (a root without one) and returns its id. A
    // parent that is not in the tree leaves the node in no list: it is never placed.
    template <class W>
    requires std::is_base_of_v<Widget, std::remove_cvref_t<W>> std::uint64_t spawn_widget(
        W&& widget, std::optional<std::uint64_t> parent, NodeLayout layout) {
        return spawn_boxed(std::make_unique<std::remove_cvref_t<W>>(std::forward<W>(widget)),
                           parent, std::move(layout));
    }
    std::uint64_t spawn_boxed(std::unique_ptr<Widget> widget, std::optional<std::uint64_t> parent,
                              NodeLayout layout);
    // A node without a widget: it groups, places and clips its children but draws nothing and
    // never takes the pointer.
    std::uint64_t spawn_node(std::optional<std::uint64_t> parent, NodeLayout layout = {});

    // Ids not in the tree are ignored by these.
    void set_interactive(std::uint64_t id, bool interactive);
    // Wheel and drags do not scroll over a blocker.
    void set_scroll_blocker(std::uint64_t id, bool blocks);
    // The track and thumb (ordinary nodes, normally panels) become pinned and hidden until the
    // container scrolls; a container has one scrollbar.
    void attach_scrollbar(std::uint64_t container, std::uint64_t track, std::uint64_t thumb);
    // Drawn last among its siblings (or the roots).
    void bring_to_front(std::uint64_t id);
    // The node and all its ancestors are visible; false for an id not in the tree.
    bool is_shown(std::uint64_t id) const;
    // The node's flag and its widget's answer; false without node or widget.
    bool is_interactive(std::uint64_t id) const;

    // True when a node took the message.
    bool handle_message(const engine::EngineMessage& message, engine::Scene& scene,
                        const engine::MessageHub& hub) override;
    // One step of dt seconds; true while something moves (a shown widget animates or waits to
    // draw a change, a scroll or a fade runs) or the tree has changed since its last pass. A
    // hidden widget animates nothing: nothing of it is shown.
    bool update(float dt) override;
    // Places every root, last root first, then updates every shown widget. Rectangles are
    // resolved only by a ViewportChanged: this pass scrolls, clips, sizes content and shows or
    // hides entities, but never moves a layout rectangle.
    void layout(const engine::MessageHub& hub, engine::Scene& scene) override;
    // One node and its subtree. `consumed` is shared by the whole pass: once a node took a
    // pointer event, the nodes visited after it are still placed but see none of the event.
    // True when this node or one below took the message.
    bool layout_node(std::uint64_t id, const engine::MessageHub& hub, engine::Scene& scene,
                     const engine::EngineMessage* message, bool ancestors_visible, bool& consumed);
    // Every shown widget updated with its node's effective state: its own when the node is
    // itself interactive, else that of its nearest interactive ancestor. A hidden widget writes
    // nothing; the pass that shows it again draws it.
    void update_widgets(engine::Scene& scene);

    // A touch drag or a scrollbar drag runs, or some container still flings or springs back.
    bool is_scrolling() const;

    // Hit tests, in window pixels. A node is hit where it is drawn: inside its clip rectangle.
    // Shown, interactive and under the point.
    bool interactive_hit(std::uint64_t id, float x, float y) const;
    // A shown scrollable node under the point that nothing drawn above it covers with an
    // interactive node.
    bool scrollable_at(glm::vec2 point, std::uint64_t id) const;
    // The smallest scrollable node under the point; none over a scroll blocker.
    std::optional<std::uint64_t> scroll_target_at(float x, float y) const;
    // The container whose shown scrollbar track is under the point.
    std::optional<std::uint64_t> scrollbar_at(float x, float y) const;
    // Places, shows and fades every attached scrollbar.
    void update_scrollbars();

    std::unique_ptr<engine::SceneUi> clone() const override;
    std::optional<glm::vec2> pointer_position() const override { return pointer; }
    void set_pointer_position(std::optional<glm::vec2> position) override { pointer = position; }
    std::optional<ResolvedAnchor> resolve_anchor(const vulkan::UiAnchor& anchor,
                                                 std::uint64_t value) const override;
    // The visual rectangles of the shown ones among the two nodes; zero for the others.
    std::array<Rect, 2> anchor_clip_rects(
        const std::array<std::optional<std::uint64_t>, 2>& exclude) const;
    void reset_node_states() override;

    std::optional<Rect> viewport;  // the rounded UI viewport of the last ViewportChanged
    std::optional<std::uint64_t> drag_target;     // scrolled by the current touch drag
    std::optional<std::uint64_t> scrollbar_drag;  // container whose scrollbar a touch drags
    std::optional<UiInstant> last_move_time;      // of the last touch move
    std::unordered_map<std::uint64_t, UiNode> nodes;
    std::unordered_map<std::uint64_t, std::unique_ptr<Widget>> widgets;
    std::unordered_map<std::uint64_t, ScrollState> scroll_states;
    // container -> (track, thumb)
    std::unordered_map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> scrollbars;
    std::unordered_set<std::uint64_t> scroll_blockers;
    std::vector<std::uint64_t> roots;  // spawn order
    // Last pointer position (cursor or touch), window pixels relative to the viewport. The
    // update thread keeps it equal to the engine's pointer position.
    std::optional<glm::vec2> pointer;
    std::optional<glm::vec2> last_touch;  // during a touch
    float scale = 1.0f;                   // the window's scale factor
    float scrollbar_radius = 10.0f;       // before division by the scale
    bool enabled = true;                  // while false only ViewportChanged is handled
    bool touch_mode = false;              // the last pointer input came from touch
    bool touch_down = false;
    UiClock clock = steady_ui_now;

  private:
    void scroll_by_wheel(const platform::WindowEvent::MouseWheel& wheel);
    // Fades the scrollbars, runs the flings and springs back overscroll; true when an offset,
    // an overscroll or a fade changed.
    bool step_scrolling(float dt);
    void handle_touch(const platform::WindowEvent::Touch& touch);
    // Gives a pressed node the pointer event the node pass did not give it.
    bool deliver_to_captured(const std::vector<std::uint64_t>& captured,
                             const engine::EngineMessage& message, const engine::MessageHub& hub);
    // The geometry of an attached container's scrollbar as drawn now.
    std::optional<ScrollbarGeometry> scrollbar_of(std::uint64_t container, float offset) const;
    std::int32_t effective_state(const UiNode& node) const;
    // Runs the widget's update with the node showing `state` for the call.
    void update_widget(engine::Scene& scene, UiNode& node, Widget& widget, std::int32_t state);
    // The node pass of every root, last root first, then every widget.
    bool place_all(const engine::MessageHub& hub, engine::Scene& scene,
                   const engine::EngineMessage* message);

    // What a pass reads of the shown tree, which the application may change between passes.
    struct ShownTree {
        std::uint64_t fingerprint = 0;
        bool animating = false;  // a shown widget animates or has a change to draw
    };
    ShownTree scan_shown() const;
    void scan_node(std::uint64_t id, ShownTree& scan) const;

    // The shown tree as the last pass left it; none before the first.
    std::optional<std::uint64_t> laid_out_;

    // A message that is neither a window event nor a viewport change only re-runs the hover
    // test: over the tree and pointer of the last such pass, its answer holds without a pass.
    struct PlainPass {
        std::uint64_t fingerprint = 0;
        std::optional<glm::vec2> pointer;
        bool hover_allowed = false;
        bool took = false;
    };
    std::optional<PlainPass> plain_pass_;

    // The nodes whose pointer state ran in the current node pass.
    std::vector<std::uint64_t> pointer_ran_;
};

// The scene's UI manager, installed first when the scene has no UI. A UI of another kind stops
// the thread.
UiManager& ui_manager(engine::Scene& scene);
// Null when the scene has no UI or one of another kind.
const UiManager* find_ui_manager(const engine::Scene& scene);

}  // namespace core::base
