/*
 * Copies a live engine scene and adapts the copy so that it can be drawn at another size than its
 * window. snapshot_scene takes the copy, fit_scene_copy scales its camera and rectangles, and
 * layout_scene_copy runs the UI layout on the scaled result. scroll_containers changes the scroll
 * offsets and lays out again by itself. These last three work in place on the scene they are given
 * and take no lock of their own.
 */
#include "capture/scene_copy.h"

#include "base/scroll_state.h"
#include "base/ui_manager.h"

namespace drelvane::capture {

namespace {

core::base::Rect scaled(const core::base::Rect& r, float sx, float sy) {
    return {r.x * sx, r.y * sy, r.width * sx, r.height * sy};
}

std::array<float, 4> scaled(const std::array<float, 4>& r, float sx, float sy) {
    return {r[0] * sx, r[1] * sy, r[2] * sx, r[3] * sy};
}

}  // namespace

std::optional<core::engine::SceneSnapshot> snapshot_scene(core::engine::Engine& engine,
                                                          std::uint64_t scene_id) {
    auto registry = engine.scenes->read();
    if (!registry) {
        return std::nullopt;
    }
    const core::engine::SharedScene shared = registry->find(scene_id);
    if (!shared) {
        return std::nullopt;
    }
    // The registry and the scene both stay locked until the copy is complete, because both guards
    // live to the end of the function.
    auto scene = shared->write();
    if (!scene) {
        return std::nullopt;
    }
    return core::engine::SceneSnapshot::copy_of(*scene);
}

void fit_scene_copy(core::engine::Scene& copy, float window_width, float window_height,
                    std::uint32_t width, std::uint32_t height) {
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    if (copy.camera) {
        copy.camera->resize(0.0f, 0.0f, w, h);
    }
    // A window without a size leaves the rectangles as they are.
    const float sx = window_width > 0.0f ? w / window_width : 1.0f;
    // Each axis has its own ratio: from 800x600 to 1600x900, sx is 2 and sy is 1.5, so a rectangle
    // at (100, 100) of 200x40 becomes one at (200, 150) of 400x60.
    const float sy = window_height > 0.0f ? h / window_height : 1.0f;
    copy.viewport_rect = scaled(copy.viewport_rect, sx, sy);
    if (core::base::find_ui_manager(copy) == nullptr) {
        return;
    }
    core::base::UiManager& ui = core::base::ui_manager(copy);
    if (ui.viewport) {
        ui.viewport = scaled(*ui.viewport, sx, sy);
    }
    for (auto& [id, node] : ui.nodes) {
        node.layout_rect = scaled(node.layout_rect, sx, sy);
        node.visual_rect = scaled(node.visual_rect, sx, sy);
        node.clip_rect = scaled(node.clip_rect, sx, sy);
        node.content_size *= glm::vec2(sx, sy);
        node.scroll_offset *= glm::vec2(sx, sy);
    }
}

void layout_scene_copy(const core::engine::MessageHub& hub, core::engine::Scene& copy) {
    if (core::base::find_ui_manager(copy) == nullptr) {
        return;
    }
    copy.with_ui_taken_out([&](core::engine::SceneUi& ui) { ui.layout(hub, copy); });
}

void scroll_containers(const core::engine::MessageHub& hub, core::engine::Scene& scene,
                       bool to_end) {
    if (core::base::find_ui_manager(scene) == nullptr) {
        return;
    }
    core::base::UiManager& ui = core::base::ui_manager(scene);
    for (auto& [id, node] : ui.nodes) {
        if (node.scrollable) {
            // Offsets run negative towards the end: a range of 300 gives -300. The horizontal
            // offset is kept.
            node.scroll_offset.y = to_end ? -core::base::scroll_range(node) : 0.0f;
        }
    }
    layout_scene_copy(hub, scene);
}

}  // namespace drelvane::capture
