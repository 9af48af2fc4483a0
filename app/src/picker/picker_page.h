#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "scenes/scene_kind.h"

namespace core::engine {
class Engine;
}  // namespace core::engine

namespace drelvane {

// One scene tile of the picker page.
struct PickerTile {
    std::uint64_t tile = 0;
    std::uint64_t badge = 0;
    std::uint64_t badge_text = 0;
    std::uint64_t preview = 0;
    std::uint64_t entity_base = 0;  // first of the entity ids reserved for the tile's preview
    SceneKind kind = SceneKind::PlasmaRing;
    std::uint64_t name = 0;  // the display name, coloured by the active mark too
};

// What the picker page's build hands the message handler.
struct PickerPage {
    std::unordered_map<std::uint64_t, SceneKind> tile_kinds;  // tile node -> scene
    std::uint64_t page_scene = 0;
    std::vector<std::uint64_t> logo_nodes;  // the start-up overlay and its logo
    std::vector<PickerTile> tiles;
};

// Builds the picker scene: the grid of the thirty scenes under its title bar, the hidden
// settings page and the start-up logo over both, and registers what the handler looks up.
// `active` is the tile marked "Active".
PickerPage build_picker_page(core::engine::Engine& engine, std::optional<SceneKind> active);

// Moves the "Active" marks (border, badge and name colour) of the page's tiles to `kind`, for
// later theme changes too; a missing picker scene is left alone.
void mark_active_scene(core::engine::Engine& engine, const std::vector<PickerTile>& tiles,
                       std::uint64_t picker_scene, std::optional<SceneKind> kind);

}  // namespace drelvane
