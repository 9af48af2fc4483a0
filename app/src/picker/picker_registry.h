#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "picker/settings_nodes.h"
#include "picker/style_binding.h"

namespace drelvane {

// What the application remembers of the pages it built, per engine scene id, for the whole
// process. Each call holds its registry's mutex only for the copy in or out, so none is held
// while a scene lock is taken. Registering replaces the scene's value unless said otherwise.

void register_option_buttons(std::uint64_t scene_id, std::vector<OptionButton> buttons);
std::optional<std::vector<OptionButton>> option_buttons_of(std::uint64_t scene_id);
std::optional<OptionButton> option_button_of_node(std::uint64_t scene_id, std::uint64_t node);

// Drops an earlier slider of the same index, then appends.
void register_slider(std::uint64_t scene_id, std::uint8_t index, const SliderNodes& nodes);
std::optional<SliderNodes> slider_of(std::uint64_t scene_id, std::uint8_t index);
std::optional<std::vector<std::uint64_t>> slider_areas_of(std::uint64_t scene_id);
// The index of the slider whose area `node` is; kNoSlider when none.
std::uint8_t slider_of_node(std::uint64_t scene_id, std::uint64_t node);

void register_preview_anchor_nodes(std::uint64_t scene_id, const PreviewAnchorNodes& nodes);
std::optional<PreviewAnchorNodes> preview_anchor_nodes_of(std::uint64_t scene_id);

void register_render_scale_rows(std::uint64_t scene_id, RenderScaleRows rows);
std::optional<RenderScaleRows> render_scale_rows_of(std::uint64_t scene_id);

void register_settings_preview_nodes(std::uint64_t scene_id, const SettingsPreviewNodes& nodes);
std::optional<SettingsPreviewNodes> settings_preview_nodes_of(std::uint64_t scene_id);

void register_resolution_label(std::uint64_t scene_id, std::uint64_t node);
std::optional<std::uint64_t> resolution_label_of(std::uint64_t scene_id);

// The area a preview page shows its scene in.
void register_preview_area(std::uint64_t scene_id, std::uint64_t node);
std::optional<std::uint64_t> preview_area_of(std::uint64_t scene_id);

void register_bindings(std::uint64_t scene_id, StyleBindings bindings);
// None for a scene that registered none.
std::optional<StyleBindings> bindings_of(std::uint64_t scene_id);
// Every binding of the scene for that node, state and border flag takes `slot`.
void set_binding_slot(std::uint64_t scene_id, std::uint64_t node, std::int32_t state,
                      std::uint8_t border, std::uint8_t slot);

// The Back button of a preview page.
void register_preview_nodes(std::uint64_t scene_id, std::uint64_t back_button);
std::optional<std::uint64_t> preview_nodes_of(std::uint64_t scene_id);

void register_settings_button(std::uint64_t scene_id, std::uint64_t node);
std::optional<std::uint64_t> settings_button_of(std::uint64_t scene_id);

void register_settings_page(std::uint64_t scene_id, std::uint64_t node);
std::optional<std::uint64_t> settings_page_of(std::uint64_t scene_id);

// The settings page's own nodes: a click on one of them leaves the page open.
void register_settings_nodes(std::uint64_t scene_id, std::vector<std::uint64_t> nodes);
// Empty for a scene that registered none.
std::vector<std::uint64_t> settings_nodes_of(std::uint64_t scene_id);

}  // namespace drelvane
