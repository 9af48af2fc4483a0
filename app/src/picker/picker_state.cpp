/*
 * Turns a click on a node into an action, depending on where the picker's navigation stands.
 * create fills a state from what was registered for the picker scene, and set_tiles adds the
 * page's tiles. picker_action_at then reads that state without changing it, so carrying out the
 * action and updating the state is left to the caller.
 */
#include "picker/picker_state.h"

#include <algorithm>
#include <utility>

#include "picker/picker_registry.h"

namespace drelvane {

namespace {

bool contains(const std::vector<std::uint64_t>& list, std::uint64_t node) {
    return std::find(list.begin(), list.end(), node) != list.end();
}

}  // namespace

PickerState PickerState::create(std::uint64_t picker_scene, bool capture) {
    PickerState state;
    // Nodes that were not registered stay empty optionals. These compare unequal to any node id,
    // so picker_action_at needs no separate check for them.
    state.back_button = preview_nodes_of(picker_scene);
    state.settings_button = settings_button_of(picker_scene);
    state.option_buttons = option_buttons_of(picker_scene).value_or(std::vector<OptionButton>{});
    state.slider_areas = slider_areas_of(picker_scene).value_or(std::vector<std::uint64_t>{});
    state.settings_nodes = settings_nodes_of(picker_scene);
    state.picker_scene = picker_scene;
    state.current_scene = picker_scene;
    state.capture = capture;
    return state;
}

void PickerState::set_tiles(std::vector<PickerTile> page_tiles) {
    tiles = std::move(page_tiles);
}

PickerAction picker_action_at(const PickerState& state, std::uint64_t node,
                              const std::unordered_map<std::uint64_t, SceneKind>& tile_kinds) {
    using Code = PickerActionCode;
    // Tested before the scene, so an open settings page shadows the tiles and buttons under it.
    if (state.settings_open) {
        for (const OptionButton& b : state.option_buttons) {
            if (b.button == node) {
                return {Code::ChangeSetting, b.setting, 0, b.option};
            }
        }
        // Slider areas and the page's own nodes swallow the click; without this test it would fall
        // through and close the page.
        if (contains(state.slider_areas, node) || contains(state.settings_nodes, node)) {
            return {};
        }
        return {Code::CloseSettings};
    }
    if (state.current_scene == state.picker_scene) {
        if (state.settings_button == node) {
            return {Code::OpenSettings};
        }
        if (const auto tile = tile_kinds.find(node); tile != tile_kinds.end()) {
            return {Code::OpenPreview, scene_id(tile->second)};
        }
        return {};
    }
    // From here on a preview page is shown, since neither the settings page nor the picker scene
    // matched.
    if (state.back_button == node) {
        return {Code::BackToPicker};
    }
    if (state.apply_button == node) {
        if (state.preview_kind) {
            // `b` is 0 in the capture role and 1 otherwise; `a` carries the scene's id.
            return {Code::ApplyScene, scene_id(*state.preview_kind),
                    static_cast<std::uint8_t>(state.capture ? 0 : 1)};
        }
        return {Code::BackToPicker};
    }
    return {};
}

}  // namespace drelvane
