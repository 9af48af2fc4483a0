#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/node_layout.h"
#include "picker/page_builder.h"
#include "picker/settings_nodes.h"
#include "settings.h"

namespace core::base {
class UiManager;
}  // namespace core::base

namespace core::engine {
class Engine;
}  // namespace core::engine

namespace drelvane {

// The settings page's nodes that the picker page registers once it is built.
struct SettingsPageNodes {
    std::uint64_t page = 0;
    std::uint64_t title_bar = 0;
    std::uint64_t body = 0;
    std::uint64_t title = 0;
    std::uint64_t scroll_content = 0;
    std::uint64_t back_button = 0;
    std::uint64_t preview_box = 0;
    std::uint64_t scrollbar_track = 0;
    std::uint64_t scrollbar_thumb = 0;
    std::uint64_t version_label = 0;
    std::uint64_t resolution_label = 0;
    std::vector<std::uint64_t> rows;  // rows 0 and 3 to 12, in that order
    std::vector<OptionButton> option_buttons;
    SliderNodes motion;
    SliderNodes render_scale;
    RenderScaleRows render_scale_rows;
};

// The option labels of each choice row, by setting index (0 to 6); empty beyond.
const std::vector<const char*>& option_labels(std::uint8_t setting);
// The option a setting's current value selects.
std::uint64_t current_option(const Settings& settings, std::uint8_t setting);

// "Resolution  Auto", "Resolution  {w}x{h}" of the size divided by the resolution divider, or
// "Resolution  {}%" of 100 / divider without a size.
std::string resolution_label(std::optional<std::pair<float, float>> size);
// Motion: "Off" or "1.5x"; Render Scale: "75%".
std::string slider_value_text(std::uint8_t slider, float value);
// Where the knob's left edge sits, as a fraction of the slider's width: 0 to 130 / 148.
float slider_knob_position(std::uint8_t slider, float value);

// Builds the hidden settings page under `root` and records its bindings.
SettingsPageNodes build_settings_page(PageBuilder& page, std::uint64_t root,
                                      const Settings& settings);

// A row of the column: the `fill` panel with a one-unit `line` along its bottom edge.
std::uint64_t build_settings_row(PageBuilder& page, std::uint64_t parent,
                                 core::base::NodeLayout layout, StyleSlot fill, StyleSlot line);
std::uint64_t build_row_label(PageBuilder& page, std::uint64_t row, std::string text);
// The buttons of one choice row; they record no bindings (refresh_option_buttons paints them).
std::vector<OptionButton> build_option_row(PageBuilder& page, std::uint64_t row,
                                           std::uint8_t setting, std::uint64_t current);
SliderNodes build_slider(PageBuilder& page, std::uint64_t row, std::uint8_t slider, float value);

// Moves a slider of the picker scene to `value` at once and rewrites its value text.
void update_slider(core::engine::Engine& engine, std::uint64_t picker_scene, std::uint8_t slider,
                   float value);
// The resolution row's text for the engine's viewport now.
void refresh_resolution_label(core::engine::Engine& engine, std::uint64_t picker_scene);
// Shows or hides the Render Scale row and lays the page out again.
void refresh_render_scale_row(core::engine::Engine& engine, std::uint64_t picker_scene,
                              bool visible);
// The rows below the Render Scale row move up one place while it is hidden.
void set_render_scale_row_visible(core::base::UiManager& ui, const RenderScaleRows& rows,
                                  bool visible);

}  // namespace drelvane
