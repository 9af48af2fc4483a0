#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "vulkan/records/render_target_anchor.h"

namespace core::vulkan {

// A request to render one preview scene into its own target and show it inside a rectangle.
// Rectangles are (x, y, width, height) in window pixels.
struct RenderTargetSpec {
    // While present, the update thread replaces the rectangles every step with the anchor's
    // resolution, so the target follows layout and scrolling.
    std::optional<UiAnchor> anchor;
    std::array<float, 4> rect{};
    std::array<float, 4> clip{};  // all zero: rendered, but nothing is shown
    std::array<std::array<float, 4>, 2> exclusions{};
    std::uint64_t id = 0;  // the preview's scene id; at most one spec per id
    float scale = 1.0f;    // divisor of the target's pixel size
};

// The process-wide list of specs, in insertion order. A poisoned lock makes changes do nothing
// and the snapshot empty.

// Replaces the target with the same id in place, or appends it.
void set_render_target(const RenderTargetSpec& spec);
// Removes every spec with that id, keeping the order of the rest.
void remove_render_target(std::uint64_t id);
std::vector<RenderTargetSpec> snapshot_render_targets();

// The ids of all specs, in spec order.
std::vector<std::uint64_t> render_target_ids();

// Each spec with an anchor takes its rectangles from the first placement of its id; the
// others, and anchored specs nobody has placed yet, keep their own.
void apply_placements(std::vector<RenderTargetSpec>& specs,
                      const std::vector<RenderTargetPlacement>& placements);
RenderTargetSpec placed_spec(const RenderTargetSpec& spec,
                             const std::vector<RenderTargetPlacement>& placements);

// Scenes that are only ever drawn into their own target, never by the main pass. No
// duplicates, in insertion order; a poisoned lock as for the specs.
void add_preview_id(std::uint64_t id);
// Also forgets its readiness and removes its spec.
void remove_preview_id(std::uint64_t id);
bool is_preview_id(std::uint64_t id);

// Previews whose target has been drawn with all their objects, in the order they became
// ready. Logs "Preview {} ready" (debug) the first time, with the number of ready previews.
void mark_preview_ready(std::uint64_t id);
bool is_preview_ready(std::uint64_t id);
// Every preview has to become ready again (a new context has new targets).
void clear_ready_previews();

// Set while the picker grid scrolls: ready previews then keep their last picture. Written
// and read without a lock.
void set_targets_scrolling(bool scrolling);
bool targets_scrolling();

// The scenes to draw: `ids` as given, then the id of every registered spec not among them, in
// spec order, so that every preview scene is prepared even when nobody listed it.
std::vector<std::uint64_t> ids_with_render_targets(const std::vector<std::uint64_t>& ids);
// The same with the specs given.
std::vector<std::uint64_t> ids_with_render_targets(const std::vector<std::uint64_t>& ids,
                                                   const std::vector<RenderTargetSpec>& specs);

}  // namespace core::vulkan
