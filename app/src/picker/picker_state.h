#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "picker/picker_page.h"
#include "picker/settings_nodes.h"
#include "scenes/scene_kind.h"

namespace drelvane {

// Where the picker's navigation stands: which engine scene the window shows and which of the
// page's nodes mean something there.
struct PickerState {
    std::optional<std::uint64_t> apply_button;
    std::optional<std::uint64_t> back_button;
    std::optional<std::uint64_t> settings_button;
    std::vector<OptionButton> option_buttons;
    std::vector<std::uint64_t> slider_areas;
    std::vector<std::uint64_t> settings_nodes;
    std::vector<PickerTile> tiles;
    std::uint64_t picker_scene = 0;
    std::uint64_t current_scene = 0;
    bool settings_open = false;
    bool capture = false;
    std::optional<SceneKind> preview_kind;

    // The nodes the page registered for `picker_scene`, on the picker page with nothing
    // previewed; the tiles come from the caller (set_tiles).
    static PickerState create(std::uint64_t picker_scene, bool capture);
    void set_tiles(std::vector<PickerTile> page_tiles);
};

// What a click means.
enum class PickerActionCode : std::uint8_t {
    None = 0,
    OpenPreview = 1,
    ApplyScene = 2,
    BackToPicker = 3,
    Quit = 4,
    Background = 5,
    ChangeSetting = 6,
    OpenSettings = 7,
    CloseSettings = 8,
};

struct PickerAction {
    PickerActionCode code = PickerActionCode::None;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint64_t value = 0;

    bool operator==(const PickerAction&) const = default;
};

// The action of a click on `node` where the picker stands.
PickerAction picker_action_at(const PickerState& state, std::uint64_t node,
                              const std::unordered_map<std::uint64_t, SceneKind>& tile_kinds);

}  // namespace drelvane
