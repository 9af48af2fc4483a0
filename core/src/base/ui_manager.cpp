/*
 * Keeps a scene's tree of UI nodes: places it, routes pointer input through it, scrolls its
 * containers and feeds the nodes' widgets. handle_message turns a message into pointer, touch and
 * scroll state, then walks the roots from front to back with layout_node, which places a parent
 * before its children but offers the message to the children first. Between messages, update
 * advances flings, overscroll and scrollbar fades. A fingerprint of the shown tree joins the two:
 * a pass stores it in laid_out_, and update reports a new pass due when the tree no longer
 * matches.
 */
#include "base/ui_manager.h"

#include <glm/common.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <compare>

#include "engine/engine_message.h"
#include "engine/scene.h"
#include "platform/window_event.h"
#include "util/panic.h"

namespace core::base {

namespace {

// The only state the managers of a process share.
std::atomic<std::uint64_t> NEXT_NODE_ID{1};

// Rectangles that do not meet give a size of zero, not a negative one: spans 0 to 10 and 20 to 30
// give x = 20 and width 0.
Rect intersect(const Rect& a, const Rect& b) {
    const float x = std::max(a.x, b.x);
    const float y = std::max(a.y, b.y);
    const float right = std::min(a.x + a.width, b.x + b.width);
    const float bottom = std::min(a.y + a.height, b.y + b.height);
    return {x, y, std::max(right - x, 0.0f), std::max(bottom - y, 0.0f)};
}

bool shows_area(const Rect& r) {
    return r.width > 0.1f && r.height > 0.1f;
}

// Rounding to whole pixels happens before the comparison with the stored viewport, so a change
// that rounds away does not reset the scroll states.
Rect rounded_viewport(const engine::msg::ViewportChanged& message) {
    const auto& v = message.ui_viewport;
    return {std::round(v[0]), std::round(v[1]), std::round(v[2]), std::round(v[3])};
}

// One word into a running fingerprint (the finaliser of splitmix64 over the sum).
void mix(std::uint64_t& h, std::uint64_t word) {
    // The running value goes into each step, so the order of the words counts: the same nodes in
    // another order give another fingerprint.
    std::uint64_t z = h + word + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    h = z ^ (z >> 31);
}

// Hashes the bit pattern, so any change of a float shows, however small.
void mix(std::uint64_t& h, float value) {
    mix(h, std::uint64_t{std::bit_cast<std::uint32_t>(value)});
}

// A node's own trailing margin in its content size; a ByOrientation adds none of its own.
glm::vec2 own_trailing_margin(const NodeLayout& layout) {
    if (std::holds_alternative<layout::ByOrientation>(layout.value)) {
        return {0.0f, 0.0f};
    }
    return layout.trailing_margin(false);
}

}  // namespace

// Ids start at 1 and are unique over all managers of the process, so a manager and its copy do not
// hand out the same new id. Relaxed order is enough because the counter guards no other data.
std::uint64_t take_node_id() {
    return NEXT_NODE_ID.fetch_add(1, std::memory_order_relaxed);
}

// Written out because the widgets are held by unique_ptr and have to be cloned one by one; a new
// member must be added to this list or copies lose it. The record of the last plain pass is left
// out, so a copy runs its first message in full. Fingerprints contain widget addresses, so a copy
// that shows widgets does not match the laid_out_ it inherits and asks for a pass of its own.
UiManager::UiManager(const UiManager& other)
    : engine::SceneUi(other),
      viewport(other.viewport),
      drag_target(other.drag_target),
      scrollbar_drag(other.scrollbar_drag),
      last_move_time(other.last_move_time),
      nodes(other.nodes),
      scroll_states(other.scroll_states),
      scrollbars(other.scrollbars),
      scroll_blockers(other.scroll_blockers),
      roots(other.roots),
      pointer(other.pointer),
      last_touch(other.last_touch),
      scale(other.scale),
      scrollbar_radius(other.scrollbar_radius),
      enabled(other.enabled),
      touch_mode(other.touch_mode),
      touch_down(other.touch_down),
      clock(other.clock),
      laid_out_(other.laid_out_) {
    widgets.reserve(other.widgets.size());
    for (const auto& [id, widget] : other.widgets) {
        widgets.emplace(id, widget ? widget->box_clone() : nullptr);
    }
}

UiManager& UiManager::operator=(const UiManager& other) {
    // The copy is built in full before anything here is replaced, so an exception while cloning
    // leaves this manager as it was. The assignment below needs the move assignment; with only
    // this operator it would call itself without end.
    if (this != &other) {
        *this = UiManager(other);
    }
    return *this;
}

// Node and widget are tied together only by sharing one id in two maps.
std::uint64_t UiManager::spawn_boxed(std::unique_ptr<Widget> widget,
                                     std::optional<std::uint64_t> parent, NodeLayout layout) {
    const std::uint64_t id = spawn_node(parent, std::move(layout));
    widgets.insert_or_assign(id, std::move(widget));
    return id;
}

std::uint64_t UiManager::spawn_node(std::optional<std::uint64_t> parent, NodeLayout layout) {
    const std::uint64_t id = take_node_id();
    UiNode node;
    node.id = id;
    node.layout = std::move(layout);
    // A new child goes to the end of its parent's list and a new root to the end of roots, which
    // is the front. A parent id that names no node leaves the new node without a parent and
    // outside roots, so no pass reaches it.
    if (parent) {
        if (auto it = nodes.find(*parent); it != nodes.end()) {
            it->second.children.push_back(id);
            node.parent = parent;
        }
    } else {
        roots.push_back(id);
    }
    nodes.insert_or_assign(id, std::move(node));
    return id;
}

void UiManager::set_interactive(std::uint64_t id, bool interactive) {
    if (auto it = nodes.find(id); it != nodes.end()) {
        it->second.interactive = interactive;
    }
}

void UiManager::set_scroll_blocker(std::uint64_t id, bool blocks) {
    if (blocks) {
        scroll_blockers.insert(id);
    } else {
        scroll_blockers.erase(id);
    }
}

void UiManager::attach_scrollbar(std::uint64_t container, std::uint64_t track,
                                 std::uint64_t thumb) {
    // Pinned parts do not move with the container's scroll offset. They start hidden, and
    // update_scrollbars shows them while the container's fade is above zero.
    for (const std::uint64_t part : {track, thumb}) {
        if (auto it = nodes.find(part); it != nodes.end()) {
            it->second.pinned = true;
            it->second.visible = false;
        }
    }
    scrollbars.insert_or_assign(container, std::make_pair(track, thumb));
}

void UiManager::bring_to_front(std::uint64_t id) {
    auto it = nodes.find(id);
    if (it == nodes.end()) {
        return;
    }
    if (!it->second.parent) {
        if (auto at = std::find(roots.begin(), roots.end(), id); at != roots.end()) {
            // The end of the list is the front. Rotating keeps the order of the others: bringing 1
            // forward in {1, 2, 3} gives {2, 3, 1}.
            std::rotate(at, at + 1, roots.end());
        }
        return;
    }
    if (auto parent = nodes.find(*it->second.parent); parent != nodes.end()) {
        parent->second.move_child_to_end(id);
    }
}

// A hidden or missing node anywhere on the way up to the root hides the node.
bool UiManager::is_shown(std::uint64_t id) const {
    std::optional<std::uint64_t> at = id;
    while (at) {
        auto it = nodes.find(*at);
        if (it == nodes.end() || !it->second.visible) {
            return false;
        }
        at = it->second.parent;
    }
    return true;
}

// Both the node's own flag and its widget must agree; a node without a widget is not interactive.
bool UiManager::is_interactive(std::uint64_t id) const {
    auto node = nodes.find(id);
    if (node == nodes.end() || !node->second.interactive) {
        return false;
    }
    auto widget = widgets.find(id);
    return widget != widgets.end() && widget->second && widget->second->is_interactive();
}

bool UiManager::handle_message(const engine::EngineMessage& message, engine::Scene& scene,
                               const engine::MessageHub& hub) {
    const auto* viewport_changed = message.get_if<engine::msg::ViewportChanged>();
    // A disabled manager still follows viewport changes, so its layout fits the window when it is
    // enabled again.
    if (!enabled && viewport_changed == nullptr) {
        return false;
    }
    const auto* window = message.get_if<engine::msg::WindowEvent>();
    const platform::WindowEvent* event = window ? window->event.get() : nullptr;
    // The update thread offers every message it gets (a Tick each step, every presented frame)
    // to the UI of each scene.
    const bool plain = window == nullptr && viewport_changed == nullptr;
    const bool hover_allowed = !(touch_down || touch_mode);
    // A plain message is answered from the last plain pass when nothing it depends on has changed
    // since. The scan walks the whole shown tree, so it stands last, behind the cheap comparisons.
    if (plain && plain_pass_ && laid_out_ == plain_pass_->fingerprint &&
        plain_pass_->pointer == pointer && plain_pass_->hover_allowed == hover_allowed &&
        scan_shown().fingerprint == plain_pass_->fingerprint) {
        return plain_pass_->took;
    }
    bool pointer_event = false;
    if (event != nullptr) {
        if (const auto* moved = event->get<platform::WindowEvent::CursorMoved>()) {
            pointer_event = true;
            const glm::vec2 at(static_cast<float>(moved->x), static_cast<float>(moved->y));
            // The cursor move a window system makes after a touch lands on the touch point; it
            // does not leave touch mode.
            if (!pointer || std::hypot(at.x - pointer->x, at.y - pointer->y) > 1.0f) {
                touch_mode = false;
            }
            pointer = at;
        } else if (const auto* wheel = event->get<platform::WindowEvent::MouseWheel>()) {
            touch_mode = false;
            // Offsets move before the node pass below, so the same message already draws the
            // scrolled content.
            scroll_by_wheel(*wheel);
        } else if (event->is<platform::WindowEvent::MouseInput>()) {
            pointer_event = true;
            touch_mode = false;
        } else if (const auto* touch = event->get<platform::WindowEvent::Touch>()) {
            pointer_event = true;
            // Touch mode outlives the finger: touch_down ends with the lift, but hovering stays
            // off until the mouse is really used, so no node lights up where the finger last was.
            touch_mode = true;
            if (touch->phase == platform::TouchPhase::Started) {
                touch_down = true;
            } else if (touch->phase == platform::TouchPhase::Ended ||
                       touch->phase == platform::TouchPhase::Cancelled) {
                touch_down = false;
            }
            handle_touch(*touch);
            pointer = glm::vec2(static_cast<float>(touch->x), static_cast<float>(touch->y));
        }
    } else if (viewport_changed) {
        const Rect rounded = rounded_viewport(*viewport_changed);
        // A real change of size or scale drops flings, overscroll and fades measured against the
        // old layout; the same viewport sent again leaves them running.
        if (!viewport || *viewport != rounded || scale != viewport_changed->scale_factor) {
            scroll_states.clear();
        }
        viewport = rounded;
        scale = viewport_changed->scale_factor;
    }

    // A pressed node follows the pointer until it lets go, wherever the pointer goes: the
    // node pass may not reach it (a node above took the event, or the pointer is over one of
    // its interactive children), and a release it never sees would leave it pressed.
    std::vector<std::uint64_t> captured;
    // Collected before the pass, since the pass itself changes the states that are tested here.
    if (pointer_event) {
        for (const auto& [id, node] : nodes) {
            if (node.state == kNodePressed || node.touch_press) {
                captured.push_back(id);
            }
        }
    }

    bool consumed = false;
    bool took = false;
    pointer_ran_.clear();
    for (std::size_t i = roots.size(); i-- > 0;) {
        // The call stands left of the ||, so every root is laid out even after one in front has
        // taken the message; `consumed` is what keeps the message from the later ones.
        took = layout_node(roots[i], hub, scene, &message, true, consumed) || took;
    }
    if (!captured.empty()) {
        took = deliver_to_captured(captured, message, hub) || took;
    }
    if (event != nullptr && !event->is<platform::WindowEvent::Touch>()) {
        // Only the node that took the event is hovered now; one the pass did not reach,
        // because a node above it or inside it took the event, is not.
        for (auto& [id, node] : nodes) {
            // Only hovered nodes are reset; a pressed one keeps its state until its release has
            // been delivered.
            if (node.state == kNodeHover &&
                std::find(pointer_ran_.begin(), pointer_ran_.end(), id) == pointer_ran_.end()) {
                node.state = kNodeIdle;
            }
        }
    }
    // A second round of widget updates is needed because layout_node updates a child's widget
    // before its parent has seen the message. A button's label would otherwise show the state from
    // before the press, and the captured and hover changes above would be missing too.
    update_widgets(scene);
    // Before the clamp below: offsets it moves are drawn by the next pass.
    laid_out_ = scan_shown().fingerprint;
    plain_pass_.reset();
    if (plain) {
        plain_pass_ = PlainPass{*laid_out_, pointer, hover_allowed, took};
    }

    if (viewport_changed) {
        for (auto& [id, node] : nodes) {
            // The new layout may have less to scroll than the old one, so each offset is brought
            // back into -range to 0. The scrollbars follow, as the pass has just moved their
            // containers.
            node.scroll_offset.y = std::clamp(node.scroll_offset.y, -scroll_range(node), 0.0f);
        }
        update_scrollbars();
    }
    return took;
}

bool UiManager::deliver_to_captured(const std::vector<std::uint64_t>& captured,
                                    const engine::EngineMessage& message,
                                    const engine::MessageHub& hub) {
    bool took = false;
    for (const std::uint64_t id : captured) {
        // Nodes the pass already ran are skipped, or they would handle the same event twice. The
        // others get it even if another node has consumed it.
        if (std::find(pointer_ran_.begin(), pointer_ran_.end(), id) != pointer_ran_.end()) {
            continue;
        }
        auto node = nodes.find(id);
        if (node != nodes.end()) {
            took = node->second.update_pointer_state(hub, message, pointer,
                                                     !(touch_down || touch_mode)) ||
                   took;
        }
    }
    return took;
}

void UiManager::scroll_by_wheel(const platform::WindowEvent::MouseWheel& wheel) {
    // Before any pointer position is known, the wheel acts at the window's origin.
    const glm::vec2 at = pointer.value_or(glm::vec2(0.0f));
    const std::optional<std::uint64_t> target = scroll_target_at(at.x, at.y);
    if (!target) {
        return;
    }
    // A wheel line counts as 80 pixels. From an offset of -100, one line up gives -20 and two
    // lines stop at 0.
    const float delta = wheel.unit == platform::ScrollUnit::Lines
                            ? static_cast<float>(wheel.y) * 80.0f
                            : static_cast<float>(wheel.y);
    ScrollState& state = scroll_states[*target];
    // The wheel ends a running fling, and fade 1 brings the scrollbar back at full strength.
    state.velocity = 0.0f;
    state.fade = 1.0f;
    UiNode& node = nodes.at(*target);
    node.scroll_offset.y = std::clamp(node.scroll_offset.y + delta, -scroll_range(node), 0.0f);
    update_scrollbars();
}

// Each touch drives either a scrollbar or a container's content, chosen when the finger lands and
// held until it lifts or the touch is cancelled.
void UiManager::handle_touch(const platform::WindowEvent::Touch& touch) {
    const UiInstant t = clock();
    const glm::vec2 at(static_cast<float>(touch.x), static_cast<float>(touch.y));
    switch (touch.phase) {
        case platform::TouchPhase::Started: {
            last_touch = at;
            last_move_time = t;
            // The scrollbar is tried first because it lies over the content it scrolls; only a
            // touch beside it can drag the content.
            scrollbar_drag = scrollbar_at(at.x, at.y);
            std::optional<std::uint64_t> hit = scrollbar_drag;
            if (scrollbar_drag) {
                drag_target.reset();
            } else {
                drag_target = scroll_target_at(at.x, at.y);
                hit = drag_target;
            }
            if (hit) {
                ScrollState& state = scroll_states[*hit];
                state.velocity = 0.0f;  // a running fling stops under the finger
                state.fade = 1.0f;
            }
            update_scrollbars();
            break;
        }
        case platform::TouchPhase::Moved: {
            // Without an earlier time the step counts as one frame at 60 per second.
            const float dt = last_move_time ? seconds_between(*last_move_time, t) : 1.0f / 60.0f;
            last_move_time = t;
            if (scrollbar_drag && last_touch) {
                const float dy = at.y - last_touch->y;
                auto container = nodes.find(*scrollbar_drag);
                if (container != nodes.end()) {
                    UiNode& node = container->second;
                    // Only lengths and range are read from this geometry, so the offset passed in
                    // does not matter.
                    if (const auto g = scrollbar_of(node.id, 0.0f)) {
                        const float free_length = g->track_length - g->thumb_length;
                        if (free_length > 0.0f) {
                            // The free part of the track stands for the whole scroll range. With a
                            // track of 200, a thumb of 50 and a range of 600, moving the finger 10
                            // down changes the offset by -10 * 600 / 150 = -40.
                            node.scroll_offset.y += -dy * g->range / free_length;
                        }
                    }
                    node.scroll_offset.y =
                        std::clamp(node.scroll_offset.y, -scroll_range(node), 0.0f);
                    if (auto state = scroll_states.find(node.id); state != scroll_states.end()) {
                        state->second.fade = 1.0f;
                    }
                }
                last_touch = at;
                update_scrollbars();
            } else if (last_touch && drag_target) {
                auto target = nodes.find(*drag_target);
                if (target != nodes.end()) {
                    UiNode& node = target->second;
                    const float dy = at.y - last_touch->y;
                    ScrollState& state = scroll_states[node.id];
                    float offset = node.scroll_offset.y;
                    apply_overscroll_drag(state, offset, dy, node.content_size.y,
                                          node.layout_rect.height);
                    // The smoothed velocity is not used while the finger is down; it is what
                    // carries the fling once the drag ends.
                    state.velocity = smooth_drag_velocity(state.velocity, dy, dt);
                    state.fade = 1.0f;
                    node.scroll_offset.y = offset;
                }
                last_touch = at;
            }
            break;
        }
        case platform::TouchPhase::Ended: {
            if (drag_target && last_move_time) {
                auto state = scroll_states.find(*drag_target);
                // A finger that rested before lifting leaves no fling.
                if (state != scroll_states.end() && seconds_between(*last_move_time, t) > 0.08f) {
                    state->second.velocity = 0.0f;
                }
            }
            last_touch.reset();
            last_move_time.reset();
            drag_target.reset();
            scrollbar_drag.reset();
            update_scrollbars();
            break;
        }
        case platform::TouchPhase::Cancelled: {
            last_touch.reset();
            last_move_time.reset();
            // A cancelled touch drops the velocity whatever its timing, so no fling follows;
            // overscroll stays and springs back in step_scrolling.
            if (drag_target) {
                if (auto state = scroll_states.find(*drag_target); state != scroll_states.end()) {
                    state->second.velocity = 0.0f;
                }
            }
            drag_target.reset();
            scrollbar_drag.reset();
            update_scrollbars();
            break;
        }
    }
}

bool UiManager::update(float dt) {
    bool changed = false;
    // While content is dragged, stepping stands still, or the spring and the stored velocity would
    // pull against the finger. A scrollbar drag does not stop it.
    if (dt > 0.0f && !drag_target) {
        changed = step_scrolling(dt);
    }
    // Last: the step itself may have moved a scrollbar or an offset.
    const ShownTree shown = scan_shown();
    // Before the first pass laid_out_ is empty and compares unequal, so a pass is asked for.
    // Widgets that animate or wait for an update ask for one even when the tree itself is
    // unchanged.
    return shown.animating || changed || shown.fingerprint != laid_out_;
}

bool UiManager::step_scrolling(float dt) {
    bool changed = false;
    for (auto& [id, state] : scroll_states) {
        // Fade falls by the seconds passed, so a bar at 1 is gone after one second. The bar under
        // the finger does not fade.
        if (state.fade > 0.0f && !(scrollbar_drag && *scrollbar_drag == id)) {
            state.fade = std::max(state.fade - dt, 0.0f);
            changed = true;
        }
    }
    for (auto it = scroll_states.begin(); it != scroll_states.end();) {
        auto found = nodes.find(it->first);
        if (found == nodes.end()) {
            it = scroll_states.erase(it);
            continue;
        }
        UiNode& node = found->second;
        ScrollState& state = it->second;
        const float range = scroll_range(node);
        const float before = node.scroll_offset.y;
        const float overscroll_before = state.overscroll;
        float q = before;
        if (state.velocity != 0.0f) {
            // A fling that reaches either end stops there and loses its speed; it does not run on
            // into overscroll.
            q = before + dt * state.velocity;
            if (q > 0.0f) {
                q = 0.0f;
                state.velocity = 0.0f;
            } else if (q < -range) {
                q = -range;
                state.velocity = 0.0f;
            }
            // Exponential decay makes the loss of speed the same however the time is cut into
            // steps: after half a second, exp(-1), about 37 percent, is left. Under 12 pixels a
            // second it is set to zero, since decay alone would only creep towards it.
            state.velocity *= std::exp(-2.0f * dt);
            if (std::abs(state.velocity) < 12.0f) {
                state.velocity = 0.0f;
            }
        }
        if (state.overscroll != 0.0f) {
            // The spring also decays exponentially: a step of 1/60 second removes about 21 percent
            // of the overscroll, and the rest under 0.05 pixels is dropped.
            state.overscroll -= (1.0f - std::exp(-14.0f * dt)) * state.overscroll;
            if (std::abs(state.overscroll) < 0.05f) {
                state.overscroll = 0.0f;
            }
        }
        node.scroll_offset.y = q;
        changed = changed || q != before || state.overscroll != overscroll_before;
        // A container fully at rest needs no state, so its entry goes and later steps have less to
        // walk.
        if (state.velocity == 0.0f && state.overscroll == 0.0f && state.fade <= 0.0f) {
            it = scroll_states.erase(it);
        } else {
            ++it;
        }
    }
    // Has to wait until the loop is over: update_scrollbars may add entries to scroll_states,
    // which the loop is walking and erasing from.
    if (changed || !scrollbars.empty()) {
        update_scrollbars();
    }
    return changed;
}

UiManager::ShownTree UiManager::scan_shown() const {
    ShownTree scan;
    for (const std::uint64_t root : roots) {
        scan_node(root, scan);
    }
    return scan;
}

void UiManager::scan_node(std::uint64_t id, ShownTree& scan) const {
    mix(scan.fingerprint, id);
    const auto found = nodes.find(id);
    if (found == nodes.end()) {
        return;
    }
    const UiNode& node = found->second;
    // Mixed before the early return, so that hiding or showing a node changes the fingerprint by
    // itself.
    mix(scan.fingerprint, std::uint64_t{node.visible});
    if (!node.visible) {
        // Nothing below a hidden node is shown, whatever it holds.
        return;
    }
    // Each flag has its own bit, so no two combinations give the same word.
    mix(scan.fingerprint, std::uint64_t{node.pinned} | std::uint64_t{node.skip_layout_update} << 1 |
                              std::uint64_t{node.interactive} << 2);
    mix(scan.fingerprint, static_cast<std::uint64_t>(static_cast<std::uint32_t>(node.state)));
    // visual_rect and clip_rect are not mixed in, as layout_node derives them from these values on
    // the way down the tree.
    for (const float value :
         {node.scroll_offset.x, node.scroll_offset.y, node.layout_rect.x, node.layout_rect.y,
          node.layout_rect.width, node.layout_rect.height}) {
        mix(scan.fingerprint, value);
    }
    if (auto widget = widgets.find(id); widget != widgets.end() && widget->second) {
        // The address makes a replaced widget count as a change. What changes inside a widget does
        // not show here; it is reported through is_animating and needs_update.
        mix(scan.fingerprint,
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(widget->second.get())));
        scan.animating =
            scan.animating || widget->second->is_animating() || widget->second->needs_update();
    }
    // The child count tells tree shapes apart: A holding B and C would otherwise give the same run
    // of nodes as A holding B holding C.
    mix(scan.fingerprint, std::uint64_t{node.children.size()});
    for (const std::uint64_t child : node.children) {
        scan_node(child, scan);
    }
}

// A scrollbar that is merely fading out does not count as scrolling.
bool UiManager::is_scrolling() const {
    if (drag_target || scrollbar_drag) {
        return true;
    }
    return std::any_of(scroll_states.begin(), scroll_states.end(), [](const auto& entry) {
        return entry.second.velocity != 0.0f || entry.second.overscroll != 0.0f;
    });
}

std::optional<ScrollbarGeometry> UiManager::scrollbar_of(std::uint64_t container,
                                                         float offset) const {
    auto node = nodes.find(container);
    if (node == nodes.end()) {
        return std::nullopt;
    }
    // Where the container is drawn, so that a list inside a scrolled page has its bar on it.
    return scrollbar_geometry(node->second.visual_rect, node->second.content_size.y, offset,
                              scrollbar_drag && *scrollbar_drag == container, scale);
}

void UiManager::update_scrollbars() {
    for (auto entry = scrollbars.begin(); entry != scrollbars.end();) {
        const auto [container, parts] = *entry;
        auto node = nodes.find(container);
        if (node == nodes.end()) {
            entry = scrollbars.erase(entry);
            continue;
        }
        ++entry;
        // Creates a state for a container that has a bar but has none yet, so this must not run
        // while scroll_states is being walked.
        const ScrollState& state = scroll_states[container];
        const auto geometry = state.fade > 0.0f
                                  ? scrollbar_of(container, node->second.scroll_offset.y)
                                  : std::nullopt;
        // Sets the rectangles and opacity of one part, or hides it when `rect` is null.
        // layout_rect is written along with the other two because later passes derive visual_rect
        // from it; `geometry` holds a value whenever `rect` is given.
        const auto place = [&](std::uint64_t part, const Rect* rect, float opacity) {
            if (auto it = nodes.find(part); it != nodes.end()) {
                it->second.visible = rect != nullptr;
                if (rect != nullptr) {
                    it->second.layout_rect = *rect;
                    it->second.visual_rect = *rect;
                    it->second.clip_rect = *rect;
                }
            }
            if (auto widget = widgets.find(part); widget != widgets.end() && widget->second) {
                widget->second->set_opacity(opacity);
                if (rect != nullptr) {
                    widget->second->set_corner_radius(scrollbar_radius / geometry->unit);
                }
            }
        };
        if (!geometry) {
            place(parts.first, nullptr, 0.0f);
            place(parts.second, nullptr, 0.0f);
            continue;
        }
        // The fade scales a peak opacity of 0.25 for the track and 0.7 for the thumb: at fade 0.5
        // they show at 0.125 and 0.35.
        place(parts.first, &geometry->track, state.fade * 0.25f);
        place(parts.second, &geometry->thumb, state.fade * 0.7f);
    }
}

bool UiManager::interactive_hit(std::uint64_t id, float x, float y) const {
    auto node = nodes.find(id);
    if (node == nodes.end() || !is_shown(id) || !is_interactive(id)) {
        return false;
    }
    // The clipped rectangle is tested, so the part of a node scrolled out of its parent is not
    // hit. All four edges count as inside.
    const Rect& r = node->second.clip_rect;
    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

bool UiManager::scrollable_at(glm::vec2 point, std::uint64_t id) const {
    auto found = nodes.find(id);
    if (found == nodes.end() || !found->second.scrollable || !is_shown(id)) {
        return false;
    }
    // Where the container is drawn: a list inside a scrolled page is hit where it shows.
    const Rect& r = found->second.clip_rect;
    if (!(point.x >= r.x && point.x <= r.x + r.width && point.y >= r.y &&
          point.y <= r.y + r.height)) {
        return false;
    }
    // Climbs from the container to its root. At each level the siblings later in the list lie in
    // front, and an interactive one under the point keeps the container from scrolling. Roots are
    // not compared with one another, so a node in front under another root stops the scroll only
    // as a scroll blocker.
    for (const UiNode* node = &found->second; node->parent;) {
        auto parent = nodes.find(*node->parent);
        if (parent == nodes.end()) {
            break;
        }
        const auto& siblings = parent->second.children;
        auto at = std::find(siblings.begin(), siblings.end(), node->id);
        for (auto above = at == siblings.end() ? at : at + 1; above != siblings.end(); ++above) {
            if (interactive_hit(*above, point.x, point.y)) {
                return false;
            }
        }
        node = &parent->second;
    }
    return true;
}

std::optional<std::uint64_t> UiManager::scroll_target_at(float x, float y) const {
    for (const std::uint64_t blocker : scroll_blockers) {
        if (interactive_hit(blocker, x, y)) {
            return std::nullopt;
        }
    }
    std::optional<std::uint64_t> best;
    float best_area = 0.0f;
    for (const auto& [id, node] : nodes) {
        if (!node.scrollable || !scrollable_at({x, y}, id)) {
            continue;
        }
        const float area = node.layout_rect.width * node.layout_rect.height;
        // The smallest container under the point wins, which picks a 100 x 100 list over the 400 x
        // 600 page around it. Equal areas go to the lower id, so the result does not depend on the
        // order of the map.
        if (!best || std::strong_order(area, best_area) < 0 ||
            (std::strong_order(area, best_area) == 0 && id < *best)) {
            best = id;
            best_area = area;
        }
    }
    return best;
}

std::optional<std::uint64_t> UiManager::scrollbar_at(float x, float y) const {
    std::optional<std::uint64_t> best;
    float best_area = 0.0f;
    for (const auto& [container, parts] : scrollbars) {
        auto state = scroll_states.find(container);
        auto node = nodes.find(container);
        // A bar that has faded out cannot be grabbed; the touch goes to the content instead.
        if (state == scroll_states.end() || !(state->second.fade > 0.0f) || node == nodes.end()) {
            continue;
        }
        const auto g = scrollbar_of(container, node->second.scroll_offset.y);
        if (!g) {
            continue;
        }
        // The whole track takes the touch, not just the thumb.
        const Rect& t = g->track;
        if (!(x >= t.x && x <= t.x + t.width && y >= t.y && y <= t.y + t.height)) {
            continue;
        }
        const float area = t.width * t.height;
        if (!best || area < best_area) {
            best = container;
            best_area = area;
        }
    }
    return best;
}

// Places the tree without a message: rectangles and visibility are brought up to date and widgets
// updated, but no pointer state changes and each layout_rect stays as it was last set.
void UiManager::layout(const engine::MessageHub& hub, engine::Scene& scene) {
    place_all(hub, scene, nullptr);
    laid_out_ = scan_shown().fingerprint;
}

bool UiManager::place_all(const engine::MessageHub& hub, engine::Scene& scene,
                          const engine::EngineMessage* message) {
    bool consumed = false;
    bool took = false;
    for (std::size_t i = roots.size(); i-- > 0;) {
        took = layout_node(roots[i], hub, scene, message, true, consumed) || took;
    }
    update_widgets(scene);
    return took;
}

// Places one node and everything below it, and returns whether the node or a descendant took the
// message. `consumed` is shared by the whole pass and closes the message to the nodes visited
// later.
bool UiManager::layout_node(std::uint64_t id, const engine::MessageHub& hub, engine::Scene& scene,
                            const engine::EngineMessage* message, bool ancestors_visible,
                            bool& consumed) {
    const auto* viewport_changed =
        message ? message->get_if<engine::msg::ViewportChanged>() : nullptr;
    auto found = nodes.find(id);
    if (found == nodes.end()) {
        return false;
    }
    // References into the map stay valid: the pass adds and removes no node.
    UiNode& node = found->second;

    // A root has no parent rectangle; outside a viewport change its own one serves, just to tell
    // landscape from portrait.
    Rect parent_rect = node.layout_rect;
    Rect parent_clip;
    glm::vec2 shift(0.0f);
    if (node.parent) {
        auto parent_it = nodes.find(*node.parent);
        if (parent_it == nodes.end()) {
            util::panic("Parent node missing");
        }
        const UiNode& parent = parent_it->second;
        parent_rect = parent.layout_rect;
        parent_clip = parent.clip_rect;
        if (!node.pinned) {
            auto scrolled = scroll_states.find(parent.id);
            const float overscroll =
                scrolled == scroll_states.end() ? 0.0f : scrolled->second.overscroll;
            // The parent's own displacement is passed on with its scroll offset, so shifts add up:
            // in a list scrolled by -30 on a page scrolled by -100, a row is drawn 130 pixels
            // above its layout position.
            shift = parent.scroll_offset + glm::vec2(0.0f, overscroll) +
                    glm::vec2(parent.visual_rect.x - parent.layout_rect.x,
                              parent.visual_rect.y - parent.layout_rect.y);
        }
    } else if (viewport_changed) {
        parent_rect = rounded_viewport(*viewport_changed);
    }
    const bool landscape = parent_rect.width > parent_rect.height;
    // Layout is resolved anew only when the viewport changes; in other passes the nodes merely
    // move with scrolling.
    if (viewport_changed) {
        node.scale = scale;
        node.layout_rect = node.layout.resolve(parent_rect, landscape, scale);
    }

    node.visual_rect = {node.layout_rect.x + shift.x, node.layout_rect.y + shift.y,
                        node.layout_rect.width, node.layout_rect.height};
    // The parent's clip already holds those of its ancestors, so one intersection is enough. A
    // root is clipped to its own rectangle.
    node.clip_rect = node.parent ? intersect(node.visual_rect, parent_clip) : node.visual_rect;
    node.has_area = shows_area(node.parent ? node.clip_rect : node.layout_rect);

    const bool shown = ancestors_visible && node.visible;
    bool child_took = false;
    glm::vec2 extent(0.0f);
    // Later children lie in front and are visited first. Hidden subtrees are walked as well,
    // because their entities have to be switched off below.
    for (std::size_t i = node.children.size(); i-- > 0;) {
        const std::uint64_t child_id = node.children[i];
        child_took = layout_node(child_id, hub, scene, message, shown, consumed) || child_took;
        auto child = nodes.find(child_id);
        if (child == nodes.end()) {
            continue;
        }
        // Measured on the layout rectangles, so scrolling does not change the content size. A
        // child 40 below the node's top, 100 high with a margin of 10, makes the extent at least
        // 150.
        const Rect& r = child->second.layout_rect;
        const glm::vec2 margin = child->second.layout.trailing_margin(landscape);
        extent = glm::max(extent, glm::vec2(r.x - node.layout_rect.x + r.width + margin.x,
                                            r.y - node.layout_rect.y + r.height + margin.y));
    }
    node.content_size = extent + own_trailing_margin(node.layout) * scale;

    bool took = false;
    if (message && !consumed && shown && !child_took && is_interactive(id)) {
        // Recorded even when the node does not take the message: deliver_to_captured skips the
        // nodes in this list, and they keep their hover.
        pointer_ran_.push_back(id);
        took = node.update_pointer_state(hub, *message, pointer, !(touch_down || touch_mode));
        // A viewport change is never consumed, so the nodes visited later are still offered it.
        if (took && viewport_changed == nullptr) {
            consumed = true;
        }
    }

    if (auto widget = widgets.find(id); widget != widgets.end() && widget->second) {
        scene.set_entity_visible(widget->second->entity_id(), shown && node.has_area);
        // A shown node with skip_layout_update gets its widget updated by update_widgets alone.
        if (shown && !node.skip_layout_update) {
            update_widget(scene, node, *widget->second, effective_state(node));
        }
    }
    return took || child_took;
}

void UiManager::update_widgets(engine::Scene& scene) {
    for (auto& [id, widget] : widgets) {
        auto node = nodes.find(id);
        if (widget && node != nodes.end() && is_shown(id)) {
            update_widget(scene, node->second, *widget, effective_state(node->second));
        }
    }
}

std::int32_t UiManager::effective_state(const UiNode& node) const {
    // An interactive node shows its own state (a button inside a tile presses on its own);
    // only what is not interactive, such as a button's label, follows its nearest interactive
    // ancestor.
    if (is_interactive(node.id)) {
        return node.state;
    }
    // The nearest interactive ancestor decides; when there is none, the node's own state is used.
    for (std::optional<std::uint64_t> at = node.parent; at;) {
        auto ancestor = nodes.find(*at);
        if (ancestor == nodes.end()) {
            break;
        }
        if (is_interactive(*at)) {
            return ancestor->second.state;
        }
        at = ancestor->second.parent;
    }
    return node.state;
}

void UiManager::update_widget(engine::Scene& scene, UiNode& node, Widget& widget,
                              std::int32_t state) {
    const std::int32_t own = node.state;
    node.state = state;
    // The widget reads its state from the node, so the effective one is lent to it for the call.
    // Restoring in a destructor puts the node's own state back even if the update throws.
    struct Restore {
        UiNode& node;
        std::int32_t state;
        ~Restore() { node.state = state; }
    } restore{node, own};
    widget.update(scene, node);
}

std::unique_ptr<engine::SceneUi> UiManager::clone() const {
    return std::make_unique<UiManager>(*this);
}

void UiManager::reset_node_states() {
    for (auto& entry : nodes) {
        entry.second.state = kNodeIdle;
    }
}

std::array<Rect, 2> UiManager::anchor_clip_rects(
    const std::array<std::optional<std::uint64_t>, 2>& exclude) const {
    // An empty slot, or a node that is missing, hidden or without area, leaves an empty rectangle
    // in its place, so the positions match `exclude`.
    std::array<Rect, 2> rects{};
    for (std::size_t i = 0; i < exclude.size(); ++i) {
        if (!exclude[i]) {
            continue;
        }
        auto it = nodes.find(*exclude[i]);
        if (it != nodes.end() && it->second.visible && it->second.has_area) {
            rects[i] = it->second.visual_rect;
        }
    }
    return rects;
}

std::optional<ResolvedAnchor> UiManager::resolve_anchor(const vulkan::UiAnchor& anchor,
                                                        std::uint64_t value) const {
    auto anchored = nodes.find(anchor.node_id);
    if (anchored == nodes.end()) {
        return std::nullopt;
    }
    const UiNode& node = anchored->second;
    // A hidden anchor still resolves, but with an empty clip; only a missing node gives no result.
    Rect clip = node.visible && node.has_area ? node.clip_rect : Rect{};
    if (anchor.clip_below) {
        if (auto below = nodes.find(*anchor.clip_below); below != nodes.end()) {
            const Rect& edge = below->second.visual_rect;
            const float bottom = edge.y + edge.height;
            // Cuts off what lies above the lower edge of the other node. A clip at y = 100 with
            // height 200 and an edge at 150 becomes y = 150, height 150; an edge at 400 leaves
            // height 0, and one above the clip changes nothing.
            if (bottom > clip.y) {
                clip.height = std::max(clip.height - (bottom - clip.y), 0.0f);
                clip.y = bottom;
            }
        }
    }
    const std::array<Rect, 2> excluded = anchor_clip_rects(anchor.exclude);
    ResolvedAnchor resolved;
    resolved.exclusions = {excluded[0].to_array(), excluded[1].to_array()};
    resolved.rect = node.visual_rect.to_array();
    resolved.clip = clip.to_array();
    resolved.id = value;
    return resolved;
}

// Makes the manager on first use. A scene that already has another kind of UI is a programming
// error and panics.
UiManager& ui_manager(engine::Scene& scene) {
    if (!scene.ui) {
        scene.ui = std::make_unique<UiManager>();
    }
    auto* manager = dynamic_cast<UiManager*>(scene.ui.get());
    if (manager == nullptr) {
        util::panic("The scene's UI is not a UiManager");
    }
    return *manager;
}

// Unlike ui_manager it creates nothing: a scene without a UI, or with another kind, gives null.
const UiManager* find_ui_manager(const engine::Scene& scene) {
    return dynamic_cast<const UiManager*>(scene.ui.get());
}

}  // namespace core::base
