#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "engine/interaction.h"
#include "picker/picker_state.h"
#include "picker/previews.h"
#include "scenes/scene_kind.h"

namespace core::engine {
class Engine;
}  // namespace core::engine

namespace drelvane {

// What opening a preview page gives the message handler.
struct PreviewPage {
    std::uint64_t scene = 0;
    std::uint64_t apply_button = 0;
};

// Builds the page that shows `kind` large with its name, "Back" and "Set {} as Drelvane". In
// the capture role the page holds the scene's content itself; otherwise its preview area is an
// empty black panel that the live preview fills.
PreviewPage create_preview_page(core::engine::Engine& engine, SceneKind kind, bool capture);

// Keeps the open page's live preview in its preview area and copies the page's pointer
// interaction into it; releases it once no page is shown. True when the scenes to draw changed.
bool update_preview_page_preview(core::engine::Engine& engine, const PickerState& picker,
                                 PreviewSlot& slot, bool service);

// The state with its positions moved from 0..1 over the viewport `v` to 0..1 over the
// rectangle `r`, both (x, y, width, height) in window pixels; unchanged when either has no area.
core::engine::InteractionState remap_interaction_state(const core::engine::InteractionState& state,
                                                       const std::array<float, 4>& v,
                                                       const std::array<float, 4>& r);

}  // namespace drelvane
