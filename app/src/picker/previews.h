#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "picker/picker_state.h"
#include "scene_kind.h"

namespace core::engine {
class Engine;
}  // namespace core::engine

namespace drelvane {

// One live preview: the scene it shows and the engine scene that draws it.
struct PreviewSlot {
    std::optional<SceneKind> kind;
    std::uint64_t scene = 0;
};

using LivePreviews = std::map<SceneKind, PreviewSlot>;

// The live previews of the picker's tiles, its settings page and its preview page, kept up to
// date every update step; each says whether the set of scenes to draw changed. The picker
// screens that hold them are not built yet, so there is nothing to keep.
bool update_tile_previews(core::engine::Engine& engine, const PickerState& picker,
                          LivePreviews& previews, bool startup_done);
bool update_settings_preview(core::engine::Engine& engine, const PickerState& picker,
                             PreviewSlot& slot);
bool update_preview_page_preview(core::engine::Engine& engine, const PickerState& picker,
                                 PreviewSlot& slot, bool service);
// Whether the page scene's grid is being scrolled.
bool picker_is_scrolling(core::engine::Engine& engine, std::uint64_t page_scene);

}  // namespace drelvane
