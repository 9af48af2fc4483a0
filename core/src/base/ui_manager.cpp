#include "base/ui_manager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <variant>

#include "engine/engine_message.h"
#include "engine/scene.h"
#include "platform/window_event.h"
#include "util/panic.h"

namespace core::base {

namespace {

// Node ids of every manager of the process; never reused.
std::atomic<std::uint64_t> next_node_id{1};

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

}  // namespace

std::uint64_t UiManager::spawn_node(std::optional<std::uint64_t> parent) {
    const std::uint64_t id = next_node_id.fetch_add(1, std::memory_order_relaxed);
    UiNode node;
    node.id = id;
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

bool UiManager::handle_message(const engine::EngineMessage& message, engine::Scene& scene,
                               const engine::MessageHub& hub) {
    if (const auto* viewport_changed = message.get_if<engine::msg::ViewportChanged>()) {
        const auto& v = viewport_changed->ui_viewport;
        viewport = Rect{std::round(v[0]), std::round(v[1]), std::round(v[2]), std::round(v[3])};
        scale = viewport_changed->scale_factor;
        layout(hub, scene);
        return false;
    }
    if (!enabled) {
        return false;
    }
    if (const auto* window = message.get_if<engine::msg::WindowEvent>(); window && window->event) {
        const platform::WindowEvent& event = *window->event;
        if (const auto* moved = event.get<platform::WindowEvent::CursorMoved>()) {
            const glm::vec2 at(static_cast<float>(moved->x), static_cast<float>(moved->y));
            // Synthetic moves that follow a touch land on the touch point; they do not leave
            // touch mode.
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
    }
    // No node takes pointer input until widgets make nodes interactive.
    return false;
}

bool UiManager::update(float /*dt*/) {
    return false;
}

void UiManager::layout(const engine::MessageHub& /*hub*/, engine::Scene& /*scene*/) {
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        place(*it, nullptr);
    }
}

void UiManager::place(std::uint64_t id, const Rect* parent_clip) {
    auto found = nodes.find(id);
    if (found == nodes.end()) {
        return;
    }
    UiNode& node = found->second;
    node.visual_rect = node.layout_rect;
    node.clip_rect = parent_clip ? intersect(node.visual_rect, *parent_clip) : node.visual_rect;
    node.has_area = shows_area(parent_clip ? node.clip_rect : node.layout_rect);
    const Rect clip = node.clip_rect;
    // Copied: placing a child never changes this node's list, but the map may rehash.
    const std::vector<std::uint64_t> children = node.children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        place(*it, &clip);
    }
}

std::unique_ptr<engine::SceneUi> UiManager::clone() const {
    return std::unique_ptr<UiManager>(new UiManager(*this));
}

void UiManager::reset_node_states() {
    for (auto& entry : nodes) {
        entry.second.state = kNodeIdle;
    }
}

std::optional<vulkan::RenderTargetPlacement> UiManager::resolve_anchor(
    const vulkan::UiAnchor& anchor, std::uint64_t target_id) const {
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
    vulkan::RenderTargetPlacement placement;
    for (std::size_t i = 0; i < anchor.exclude.size(); ++i) {
        if (!anchor.exclude[i]) {
            continue;
        }
        auto excluded = nodes.find(*anchor.exclude[i]);
        if (excluded != nodes.end() && excluded->second.visible && excluded->second.has_area) {
            placement.exclusions[i] = excluded->second.clip_rect.to_array();
        }
    }
    placement.rect = node.visual_rect.to_array();
    placement.clip = clip.to_array();
    placement.id = target_id;
    return placement;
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
