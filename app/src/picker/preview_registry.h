#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace drelvane {

// The nodes the previews follow, per engine scene id, for the whole process. Each call holds
// the registry's mutex only for the copy in or out; a lookup of a scene that registered
// nothing finds nothing.

// The grid's title bar (previews are cut below it) and a second node cut out of them.
using PreviewAnchorNodes = std::pair<std::uint64_t, std::uint64_t>;
void register_preview_anchor_nodes(std::uint64_t scene_id, PreviewAnchorNodes nodes);
std::optional<PreviewAnchorNodes> preview_anchor_nodes_of(std::uint64_t scene_id);

// The settings page's preview box and its title bar.
using SettingsPreviewNodes = std::pair<std::uint64_t, std::uint64_t>;
void register_settings_preview_nodes(std::uint64_t scene_id, SettingsPreviewNodes nodes);
std::optional<SettingsPreviewNodes> settings_preview_nodes_of(std::uint64_t scene_id);

// The area of a preview page that its live preview fills.
void register_preview_area(std::uint64_t scene_id, std::uint64_t node);
std::optional<std::uint64_t> preview_area_of(std::uint64_t scene_id);

// The Back button of a preview page.
void register_preview_nodes(std::uint64_t scene_id, std::uint64_t back_button);
std::optional<std::uint64_t> preview_nodes_of(std::uint64_t scene_id);

// Forgets everything registered for a scene that no longer exists.
void forget_preview_nodes(std::uint64_t scene_id);
// How many scenes have any entry; what a page that comes and goes must leave unchanged.
std::size_t preview_registry_size();

}  // namespace drelvane
