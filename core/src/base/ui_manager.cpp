#include "base/ui_manager.h"

#include <glm/common.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/engine_message.h"
#include "engine/scene.h"
#include "platform/window_event.h"
#include "util/panic.h"

namespace core::base {

namespace {

// The only state the managers of a process share.
std::atomic<std::uint64_t> NEXT_NODE_ID{1};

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

Rect rounded_viewport(const engine::msg::ViewportChanged& message) {
    const auto& v = message.ui_viewport;
    return {std::round(v[0]), std::round(v[1]), std::round(v[2]), std::round(v[3])};
}

// A node's own trailing margin in its content size; a ByOrientation adds none of its own.
glm::vec2 own_trailing_margin(const NodeLayout& layout) {
    if (std::holds_alternative<layout::ByOrientation>(layout.value)) {
        return {0.0f, 0.0f};
    }
    return layout.trailing_margin(false);
}

}  // namespace

std::uint64_t take_node_id() {
    return NEXT_NODE_ID.fetch_add(1, std::memory_order_relaxed);
}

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
      clock(other.clock) {
    widgets.reserve(other.widgets.size());
    for (const auto& [id, widget] : other.widgets) {
        widgets.emplace(id, widget ? widget->box_clone() : nullptr);
    }
}

UiManager& UiManager::operator=(const UiManager& other) {
    if (this != &other) {
        *this = UiManager(other);
    }
    return *this;
}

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
            std::rotate(at, at + 1, roots.end());
        }
        return;
    }
    if (auto parent = nodes.find(*it->second.parent); parent != nodes.end()) {
        parent->second.move_child_to_end(id);
    }
}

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
    if (!enabled && viewport_changed == nullptr) {
        return false;
    }
    if (const auto* window = message.get_if<engine::msg::WindowEvent>(); window && window->event) {
        const platform::WindowEvent& event = *window->event;
        if (const auto* moved = event.get<platform::WindowEvent::CursorMoved>()) {
            const glm::vec2 at(static_cast<float>(moved->x), static_cast<float>(moved->y));
            // The cursor move a window system makes after a touch lands on the touch point; it
            // does not leave touch mode.
            if (!pointer || std::hypot(at.x - pointer->x, at.y - pointer->y) > 1.0f) {
                touch_mode = false;
            }
            pointer = at;
        } else if (event.is<platform::WindowEvent::MouseWheel>() ||
                   event.is<platform::WindowEvent::MouseInput>()) {
            touch_mode = false;
        } else if (const auto* touch = event.get<platform::WindowEvent::Touch>()) {
            touch_mode = true;
            if (touch->phase == platform::TouchPhase::Started) {
                touch_down = true;
            } else if (touch->phase == platform::TouchPhase::Ended ||
                       touch->phase == platform::TouchPhase::Cancelled) {
                touch_down = false;
            }
            pointer = glm::vec2(static_cast<float>(touch->x), static_cast<float>(touch->y));
        }
    } else if (viewport_changed) {
        const Rect rounded = rounded_viewport(*viewport_changed);
        if (!viewport || *viewport != rounded || scale != viewport_changed->scale_factor) {
            scroll_states.clear();
        }
        viewport = rounded;
        scale = viewport_changed->scale_factor;
    }

    const bool took = place_all(hub, scene, &message);

    if (viewport_changed) {
        for (auto& [id, node] : nodes) {
            const float range = std::max(node.content_size.y - node.layout_rect.height, 0.0f);
            node.scroll_offset.y = std::clamp(node.scroll_offset.y, -range, 0.0f);
        }
    }
    return took;
}

bool UiManager::update(float /*dt*/) {
    bool animating = false;
    for (const auto& [id, widget] : widgets) {
        animating = animating || (widget && widget->is_animating());
    }
    return animating;
}

void UiManager::layout(const engine::MessageHub& hub, engine::Scene& scene) {
    place_all(hub, scene, nullptr);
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

bool UiManager::layout_node(std::uint64_t id, const engine::MessageHub& hub, engine::Scene& scene,
                            const engine::EngineMessage* message, bool ancestors_visible,
                            bool& consumed) {
    const auto* viewport_changed =
        message ? message->get_if<engine::msg::ViewportChanged>() : nullptr;
    if (consumed && viewport_changed == nullptr) {
        return false;
    }
    auto found = nodes.find(id);
    if (found == nodes.end()) {
        return false;
    }
    // References into the map stay valid: the pass adds and removes no node.
    UiNode& node = found->second;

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
            shift = parent.scroll_offset + glm::vec2(0.0f, overscroll) +
                    glm::vec2(parent.visual_rect.x - parent.layout_rect.x,
                              parent.visual_rect.y - parent.layout_rect.y);
        }
    } else if (viewport_changed) {
        parent_rect = rounded_viewport(*viewport_changed);
    }
    const bool landscape = parent_rect.width > parent_rect.height;
    if (viewport_changed) {
        node.scale = scale;
        node.layout_rect = node.layout.resolve(parent_rect, landscape, scale);
    }

    node.visual_rect = {node.layout_rect.x + shift.x, node.layout_rect.y + shift.y,
                        node.layout_rect.width, node.layout_rect.height};
    node.clip_rect = node.parent ? intersect(node.visual_rect, parent_clip) : node.visual_rect;
    node.has_area = shows_area(node.parent ? node.clip_rect : node.layout_rect);

    const bool shown = ancestors_visible && node.visible;
    bool child_took = false;
    glm::vec2 extent(0.0f);
    for (std::size_t i = node.children.size(); i-- > 0;) {
        const std::uint64_t child_id = node.children[i];
        child_took = layout_node(child_id, hub, scene, message, shown, consumed) || child_took;
        auto child = nodes.find(child_id);
        if (child == nodes.end()) {
            continue;
        }
        const Rect& r = child->second.layout_rect;
        const glm::vec2 margin = child->second.layout.trailing_margin(landscape);
        extent = glm::max(extent, glm::vec2(r.x - node.layout_rect.x + r.width + margin.x,
                                            r.y - node.layout_rect.y + r.height + margin.y));
    }
    node.content_size = extent + own_trailing_margin(node.layout) * scale;

    bool took = false;
    if (message && shown && !child_took && is_interactive(id)) {
        took = node.update_pointer_state(hub, *message, pointer, !(touch_down || touch_mode));
        if (took && viewport_changed == nullptr) {
            consumed = true;
        }
    }

    if (auto widget = widgets.find(id); widget != widgets.end() && widget->second) {
        scene.set_entity_visible(widget->second->entity_id(), shown && node.has_area);
        if (!node.skip_layout_update) {
            update_widget(scene, node, *widget->second, effective_state(node));
        }
    }
    return took || child_took;
}

void UiManager::update_widgets(engine::Scene& scene) {
    for (auto& [id, widget] : widgets) {
        auto node = nodes.find(id);
        if (widget && node != nodes.end()) {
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
    Rect clip = node.visible && node.has_area ? node.clip_rect : Rect{};
    if (anchor.clip_below) {
        if (auto below = nodes.find(*anchor.clip_below); below != nodes.end()) {
            const Rect& edge = below->second.visual_rect;
            const float bottom = edge.y + edge.height;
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

const UiManager* find_ui_manager(const engine::Scene& scene) {
    return dynamic_cast<const UiManager*>(scene.ui.get());
}

}  // namespace core::base
