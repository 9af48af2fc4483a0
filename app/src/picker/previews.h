#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/rect.h"
#include "engine/scene_registry.h"
#include "picker/picker_state.h"
#include "scenes/scene_kind.h"
#include "vulkan/records/render_target_anchor.h"

namespace core::base {
class UiManager;
}  // namespace core::base

namespace core::engine {
class Engine;
}  // namespace core::engine

namespace drelvane {

// One live preview: the scene it shows and the engine scene that draws it.
struct PreviewSlot {
    std::optional<SceneKind> kind;  // none: the slot is empty
    std::uint64_t scene = 0;
};

using LivePreviews = std::map<SceneKind, PreviewSlot>;

// What one preview should be this step: what its render target needs but the id and scale.
struct PreviewRequest {
    SceneKind kind = SceneKind::PlasmaRing;
    bool wanted = false;
    // Only wanted requests carry one; a wanted request without one is rendered where `rect`
    // says and never moves with the layout.
    std::optional<core::vulkan::UiAnchor> anchor;
    std::array<float, 4> rect{};
    std::array<float, 4> clip{};  // all zero: rendered, not shown
    std::array<std::array<float, 4>, 2> exclusions{};
};

// Node tests on the picker's UI; a missing node gives none, zero or false.
std::optional<float> node_bottom(const core::base::UiManager& ui, std::uint64_t node);
// The visual rectangle and the clip, cut at `clip_top`, of a node that is visible with area.
std::optional<std::pair<core::base::Rect, core::base::Rect>> node_on_screen(
    const core::base::UiManager& ui, std::uint64_t node, std::optional<float> clip_top);
// The visual rectangle of a visible node within three quarters of a screen of the viewport.
std::optional<core::base::Rect> node_near_viewport(const core::base::UiManager& ui,
                                                   std::uint64_t node,
                                                   const core::base::Rect& viewport);
std::array<float, 4> node_clip_rect(const core::base::UiManager& ui, std::uint64_t node);
bool node_has_area(const core::base::UiManager& ui, std::uint64_t node);

// The anchors the picker page registered: the grid's title bar and a second node cut out of
// every tile preview.
struct PreviewAnchors {
    std::optional<std::uint64_t> title_bar;
    std::optional<std::uint64_t> excluded;
};

// Every tile's request, in tile order; none is wanted unless `active` and there is a UI.
std::vector<PreviewRequest> collect_preview_requests(const core::base::UiManager* ui,
                                                     const core::base::Rect& viewport,
                                                     const PreviewAnchors& anchors,
                                                     const std::vector<PickerTile>& tiles,
                                                     std::uint64_t picker_scene, bool active);

// Visible previews first, the others in their order behind them.
void order_preview_requests(std::vector<PreviewRequest>& requests);

// Keeps the tiles' previews on and near the screen, making at most two preview scenes per call
// and prefetching the others one at a time once those are ready. True when the set of scenes to
// draw changed.
bool update_tile_previews(core::engine::Engine& engine, const PickerState& picker,
                          LivePreviews& previews, bool startup_done);
// The number of tile previews on screen once every one of them has drawn its scene; none
// before that, while the grid is not shown or when no tile is on screen.
std::optional<std::size_t> drawn_tile_previews(core::engine::Engine& engine,
                                               const PickerState& picker,
                                               const LivePreviews& previews, bool startup_done);
// Makes, resizes, shows or hides the slot's preview for the request; true when something
// changed.
bool create_tile_preview(core::engine::Engine& engine, PreviewSlot& slot, SceneKind kind,
                         const PreviewRequest& request);
// Empties the slot and drops its scene and render target; true when it held one.
bool release_tile_preview(core::engine::SceneRegistry& registry, PreviewSlot& slot);
bool release_tile_preview(core::engine::Engine& engine, PreviewSlot& slot);
// The settings page's preview box, showing the applied scene while the page is open.
bool update_settings_preview(core::engine::Engine& engine, const PickerState& picker,
                             PreviewSlot& slot);
// Whether the page scene's grid is being scrolled.
bool picker_is_scrolling(core::engine::Engine& engine, std::uint64_t page_scene);

}  // namespace drelvane
