#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/render_target.h"

namespace core::base {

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

// The scenes to draw: `ids` as given, then the id of every registered spec not among them, in
// spec order, so that every preview scene is prepared even when nobody listed it.
std::vector<std::uint64_t> ids_with_render_targets(const std::vector<std::uint64_t>& ids);

}  // namespace core::base
