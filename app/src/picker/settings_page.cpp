/*
 * Builds the settings page as a tree of UI nodes and later updates its sliders, resolution text
 * and Render Scale row in place. build_settings_page lays out the rows through the small builders
 * and returns the node ids. The update functions look ids up again by picker scene, so they do
 * nothing until those are registered, and then change the nodes inside with_scene_ui_manager.
 * Building and updating share the same text and geometry helpers, so a slider moved later looks
 * like one built at that value. Setting numbers tie together the labels, the current option and
 * the buttons.
 */
#include "picker/settings_page.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "base/panel.h"
#include "base/text/text_align.h"
#include "base/text/text_widget.h"
#include "base/ui_manager.h"
#include "engine/engine.h"
#include "engine/engine_settings.h"
#include "picker/picker_registry.h"
#include "picker/scene_ui_access.h"

namespace drelvane {

namespace {

using core::base::Rect;
using core::base::TextAlign;
using namespace core::base::layout;
using core::base::kNodeHover;
using core::base::kNodeIdle;
using core::base::kNodePressed;

constexpr const char* kVersionText = "Korvel 0.3.8";
constexpr float kRowHeight = 84.0f;
// Three times kRowHeight (3 x 84 = 252), so the preview row fills grid places 0 to 2 and the rows
// after it start at index 3.
constexpr float kPreviewRowHeight = 252.0f;
constexpr float kBarHeight = 64.0f;
// Slider geometry as fractions of its 148 x 40 area: half the knob, the knob's travel and the
// knob's width.
constexpr float kHalfKnob = 0.06081081f;
// In units of the 148 wide area the knob is 18 wide and travels 130. Travel and width add up to 1,
// so the knob at its far end just touches the area's edge.
constexpr float kKnobTravel = 0.8783784f;
constexpr float kKnobWidth = 0.12162162f;
constexpr Rect kDefaultSliderArea = {0.0f, 0.0f, 148.0f, 40.0f};

// Rounded to the nearest whole number and kept in the unsigned 32-bit range.
std::uint32_t shown_number(float value) {
    const float r = std::round(value);
    // Written as a negated test so that NaN gives 0 too, along with zero and negative values.
    if (!(r > 0.0f)) {
        return 0;
    }
    // The float literal rounds up to 4294967296, so whatever passes this test fits in 32 bits.
    // Casting a larger float would be undefined behaviour.
    if (r >= 4294967295.0f) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(r);
}

// `p` is the knob's left edge as a fraction of the area. Adding half a knob ends the fill under
// the knob's centre. In a 40 high area the bar is 6 high and starts at 17, which lines it up with
// the track.
Fraction fill_layout(float p) {
    return Fraction{0.0f, 0.425f, kHalfKnob + p, 0.15f};
}

// In the 148 x 40 area this is an 18 x 18 square starting 11 down, so a corner radius of 9 makes
// it a circle.
Fraction knob_layout(float p) {
    return Fraction{p, 0.275f, kKnobWidth, 0.45f};
}

Grid row_grid(std::uint64_t index) {
    return Grid{kRowHeight, 0.0f, index, 1};
}

// Turns fractions of the area into absolute coordinates. With the default area and the knob at p =
// 0 the result is x 0, y 11, width 18, height 18.
Rect in_area(const Rect& area, const Fraction& f) {
    return {area.x + f.fx * area.width, area.y + f.fy * area.height, f.fw * area.width,
            f.fh * area.height};
}

}  // namespace

// The outer index is the setting number and the inner one the option's place, which must agree
// with the values current_option returns. An unknown setting gives an empty list, hence a row
// without buttons. The lists are static, so the returned reference stays valid.
const std::vector<const char*>& option_labels(std::uint8_t setting) {
    static const std::vector<std::vector<const char*>> kLabels = {
        {"Dark", "Light", "System"},
        {"Auto", "30", "60", "Max"},
        {"Manual", "Auto"},
        {"Off", "On"},
        {"Off", "15m", "1h", "6h", "1d"},
        {"Off", "On"},
        {"Off", "On"},
    };
    static const std::vector<const char*> kNone;
    return setting < kLabels.size() ? kLabels[setting] : kNone;
}

// Gives the place of the chosen option in option_labels. The enum settings are cast directly, so
// reordering either the enum or the labels would highlight the wrong button. An unknown setting
// gives 0.
std::uint64_t current_option(const Settings& settings, std::uint8_t setting) {
    switch (setting) {
        case 0:
            return static_cast<std::uint64_t>(settings.theme);
        case 1:
            return static_cast<std::uint64_t>(settings.frame_rate);
        case 2:
            return settings.resolution_auto ? 1 : 0;
        case 3:
            return settings.battery_saver ? 1 : 0;
        case 4:
            return static_cast<std::uint64_t>(settings.auto_cycle);
        case 5:
            return settings.unlock_animation ? 1 : 0;
        case 6:
            return settings.touch_animation ? 1 : 0;
        default:
            return 0;
    }
}

// Automatic resolution wins over any size. Otherwise the size is divided by the engine's divider:
// 1080 x 2400 with a divider of 2 reads 540x1200, and without a size the same divider reads 50%.
std::string resolution_label(std::optional<std::pair<float, float>> size) {
    if (core::engine::resolution_auto_enabled()) {
        return "Resolution  Auto";
    }
    const float d = core::engine::resolution_divider();
    if (size) {
        return fmt::format("Resolution  {}x{}", shown_number(size->first / d),
                           shown_number(size->second / d));
    }
    return fmt::format("Resolution  {}%", shown_number(100.0f / d));
}

// Render scale is shown as a whole percentage, so 0.75 reads 75%. Any other slider number is
// treated as motion: close to zero it reads Off, otherwise a factor with one decimal, such as
// 1.5x.
std::string slider_value_text(std::uint8_t slider, float value) {
    if (slider == kRenderScaleSlider) {
        return fmt::format("{}%", shown_number(value * 100.0f));
    }
    if (value <= 0.001f) {
        return "Off";
    }
    return fmt::format("{:.1f}x", value);
}

// Maps render scale 0.25 to 1 and motion 0 to 2 onto the knob's travel, pinning values outside to
// the ends. Render scale 0.625 gives t = 0.5 and a result of about 0.439, which is 65 units into a
// 148 wide area.
float slider_knob_position(std::uint8_t slider, float value) {
    const float t = slider == kRenderScaleSlider ? (value - 0.25f) / 0.75f : value * 0.5f;
    // NaN pins to the start.
    return (t > 0.0f ? std::min(t, 1.0f) : 0.0f) * kKnobTravel;
}

std::uint64_t build_settings_row(PageBuilder& page, std::uint64_t parent,
                                 core::base::NodeLayout layout, StyleSlot fill, StyleSlot line) {
    return page.panel(parent, std::move(layout), {{kNodeIdle, fill}},
                      BorderSpec{{0.0f, 0.0f, 0.0f, 1.0f}, line});
}

// The 232 inset keeps the label clear of the row's controls: a 16 margin, 200 of controls and a 16
// gap.
std::uint64_t build_row_label(PageBuilder& page, std::uint64_t row, std::string text) {
    return page.text(row, Inset{16.0f, 0.0f, 232.0f, 0.0f}, std::move(text), 16.0f, 1.5f,
                     TextAlign::left() | TextAlign::center(), {{kNodeIdle, StyleSlot::Text}});
}

// Builds one button per label, all in one line of the grid. If `current` is not a valid place, no
// button is drawn as selected. The returned entries hold both node ids with the option and
// setting, so a button can be traced back to its choice.
std::vector<OptionButton> build_option_row(PageBuilder& page, std::uint64_t row,
                                           std::uint8_t setting, std::uint64_t current) {
    const Style& style = page.style;
    const std::uint64_t container =
        page.fixed_panel(row, RowItem{true, 16.0f, 200.0f, 40.0f}, kTransparent);
    // The container only holds the buttons in place; they take the input themselves.
    page.set_interactive(container, false);
    const auto& labels = option_labels(setting);
    std::vector<OptionButton> buttons;
    for (std::uint64_t i = 0; i < labels.size(); ++i) {
        const bool selected = i == current;
        core::base::Panel button(page.scene);
        button.set_color(kNodeIdle, selected ? style.accent : style.button);
        button.set_color(kNodeHover, selected ? style.accent_hover : style.hover_fill);
        button.set_color(kNodePressed, selected ? style.accent_pressed : style.hover_fill);
        button.set_border(kNodeIdle, {1.0f, 1.0f, 1.0f, 1.0f}, style.border);
        button.set_corner_radius(10.0f);
        const std::uint64_t node =
            page.ui.spawn_widget(std::move(button), container, Grid{40.0f, 2.0f, i, labels.size()});
        core::base::TextWidget text(page.scene, labels[i], 14.0f, 2.0f, TextAlign::center());
        const Rgba& ink = selected ? style.text_on_accent : style.text;
        // The ink is the same in all three states, so hovering and pressing show only in the
        // button's fill.
        for (const std::int32_t state : {kNodeIdle, kNodeHover, kNodePressed}) {
            text.set_color(state, ink);
        }
        const std::uint64_t label = page.ui.spawn_widget(std::move(text), node, Fill{});
        page.ui.nodes.at(label).skip_layout_update = true;
        buttons.push_back({node, label, i, setting});
    }
    return buttons;
}

// The value text takes 16 to 60 from the row's edge and the drag area 68 to 216, the same outer
// limit as an option row's 200 wide container. The area must stay 148 x 40 for the knob's
// fractions to give a round knob.
SliderNodes build_slider(PageBuilder& page, std::uint64_t row, std::uint8_t slider, float value) {
    const float p = slider_knob_position(slider, value);
    SliderNodes nodes;
    nodes.value_text =
        page.text(row, RowItem{true, 16.0f, 44.0f, 40.0f}, slider_value_text(slider, value), 14.0f,
                  2.0f, TextAlign::center(), {{kNodeIdle, StyleSlot::TextMuted}});
    nodes.area = page.fixed_panel(row, RowItem{true, 68.0f, 148.0f, 40.0f}, kTransparent);
    // A drag that starts on the slider should move the knob and not scroll the page.
    page.ui.set_scroll_blocker(nodes.area, true);
    const std::uint64_t track = page.panel(nodes.area, Centered{148.0f, 6.0f},
                                           {{kNodeIdle, StyleSlot::Divider}}, std::nullopt, 3.0f);
    // Track, fill and knob ignore input so that drags reach the area beneath them.
    page.set_interactive(track, false);
    nodes.fill = page.panel(nodes.area, fill_layout(p), {{kNodeIdle, StyleSlot::Accent}},
                            std::nullopt, 3.0f);
    page.set_interactive(nodes.fill, false);
    nodes.knob = page.panel(nodes.area, knob_layout(p), {{kNodeIdle, StyleSlot::Accent}},
                            BorderSpec{{1.0f, 1.0f, 1.0f, 1.0f}, StyleSlot::Border}, 9.0f);
    page.set_interactive(nodes.knob, false);
    return nodes;
}

// Creates the whole page hidden, with the Render Scale row shown and its gap open. Hiding that row
// is left to set_render_scale_row_visible.
SettingsPageNodes build_settings_page(PageBuilder& page, std::uint64_t root,
                                      const Settings& settings) {
    SettingsPageNodes out;
    auto& ui = page.ui;
    out.page = page.panel(root, Fill{}, {{kNodeIdle, StyleSlot::Page}});
    ui.nodes.at(out.page).pinned = true;
    page.set_visible(out.page, false);
    out.body =
        page.panel(out.page, Dock{true, true, kBarHeight, 1}, {{kNodeIdle, StyleSlot::Page}});
    out.scroll_content = page.panel(out.body, Fill{}, {{kNodeIdle, StyleSlot::Page}});
    ui.nodes.at(out.scroll_content).scrollable = true;

    const std::uint64_t row0 =
        build_settings_row(page, out.scroll_content, Grid{kPreviewRowHeight, 0.0f, 0, 1},
                           StyleSlot::Page, StyleSlot::Divider);
    out.rows.push_back(row0);
    out.preview_box = page.panel(row0, Inset{16.0f, 16.0f, 16.0f, 16.0f},
                                 {{kNodeIdle, StyleSlot::Tile}}, std::nullopt, 10.0f);
    page.set_interactive(out.preview_box, false);
    // Indexed by grid place. Places 1 and 2 stay 0 because the preview row covers them, so they
    // must not be used as node ids.
    std::array<std::uint64_t, 13> row{};
    row[0] = row0;
    for (std::uint64_t n = 3; n <= 12; ++n) {
        row[n] = build_settings_row(page, out.scroll_content, row_grid(n), StyleSlot::Page,
                                    StyleSlot::Divider);
        out.rows.push_back(row[n]);
    }
    out.scrollbar_track = page.panel(out.scroll_content, Empty{},
                                     {{kNodeIdle, StyleSlot::ScrollTrack}}, std::nullopt, 10.0f);
    out.scrollbar_thumb = page.panel(out.scroll_content, Empty{},
                                     {{kNodeIdle, StyleSlot::ScrollThumb}}, std::nullopt, 10.0f);
    ui.attach_scrollbar(out.scroll_content, out.scrollbar_track, out.scrollbar_thumb);
    ui.scrollbar_radius = 10.0f;

    // Adds a label and its buttons to row `n` and returns the label's node. The setting number is
    // not the row number: slider rows 4 and 7 have none, so setting 3 sits in row 8.
    const auto choice = [&](std::uint64_t n, std::string label, std::uint8_t setting) {
        const std::uint64_t text = build_row_label(page, row[n], std::move(label));
        const auto buttons =
            build_option_row(page, row[n], setting, current_option(settings, setting));
        out.option_buttons.insert(out.option_buttons.end(), buttons.begin(), buttons.end());
        return text;
    };
    choice(3, "Theme", 0);
    build_row_label(page, row[4], "Motion");
    out.motion = build_slider(page, row[4], kMotionSlider, settings.motion);
    choice(5, "Frame Rate", 1);
    // No viewport size is passed here, so the label starts as Auto or a percentage until
    // refresh_resolution_label supplies the size.
    out.resolution_label = choice(6, resolution_label(std::nullopt), 2);
    build_row_label(page, row[7], "Render Scale");
    out.render_scale = build_slider(page, row[7], kRenderScaleSlider, settings.render_scale);
    choice(8, "Battery Saver", 3);
    choice(9, "Auto Cycle", 4);
    choice(10, "Unlock Animation", 5);
    choice(11, "Touch Animation", 6);
    out.version_label = page.text(row[12], Fill{}, kVersionText, 14.0f, 2.0f, TextAlign::center(),
                                  {{kNodeIdle, StyleSlot::TextMuted}});

    out.title_bar =
        page.panel(out.page, Dock{true, true, kBarHeight, 0}, {{kNodeIdle, StyleSlot::Bar}},
                   BorderSpec{{0.0f, 0.0f, 0.0f, 1.0f}, StyleSlot::Divider});
    ui.nodes.at(out.title_bar).pinned = true;
    out.back_button = page.panel(out.title_bar, RowItem{true, 16.0f, 68.0f, 40.0f},
                                 {{kNodeIdle, StyleSlot::Button},
                                  {kNodeHover, StyleSlot::Accent},
                                  {kNodePressed, StyleSlot::AccentPressed}},
                                 BorderSpec{{1.0f, 1.0f, 1.0f, 1.0f}, StyleSlot::Border}, 10.0f);
    const std::uint64_t back_text =
        page.text(out.back_button, Fill{}, "Back", 15.0f, 1.5f, TextAlign::center(),
                  {{kNodeIdle, StyleSlot::Text},
                   {kNodeHover, StyleSlot::TextOnAccent},
                   {kNodePressed, StyleSlot::TextOnAccent}});
    ui.nodes.at(back_text).skip_layout_update = true;
    out.title = page.text(out.title_bar, Inset{16.0f, 0.0f, 100.0f, 0.0f}, "Settings", 18.0f, 1.5f,
                          TextAlign::left() | TextAlign::center(), {{kNodeIdle, StyleSlot::Text}});

    // The rows below Render Scale, with the indices they have while it is shown. A new row added
    // below it must be included here, or it would stay put when the others move up.
    for (std::uint64_t n = 8; n <= 12; ++n) {
        out.render_scale_rows.rows.emplace_back(row[n], n);
    }
    out.render_scale_rows.render_scale_row = row[7];
    return out;
}

// Moves the fill and knob and rewrites the value text to match `value`. It changes only what is
// drawn; the setting itself is not stored here.
void update_slider(core::engine::Engine& engine, std::uint64_t picker_scene, std::uint8_t slider,
                   float value) {
    const auto nodes = slider_of(picker_scene, slider);
    if (!nodes) {
        return;
    }
    const float p = slider_knob_position(slider, value);
    with_scene_ui_manager(
        engine, picker_scene, [&](core::engine::Scene&, core::base::UiManager& ui) {
            const auto area = ui.nodes.find(nodes->area);
            const Rect a = area != ui.nodes.end() ? area->second.layout_rect : kDefaultSliderArea;
            const auto place = [&](std::uint64_t id, const Fraction& f) {
                const auto node = ui.nodes.find(id);
                if (node == ui.nodes.end()) {
                    return;
                }
                // The layout is replaced so that a later layout pass keeps the new position, and
                // the rectangles are written as well so that the move does not have to wait for
                // one.
                node->second.layout = f;
                const Rect r = in_area(a, f);
                node->second.layout_rect = r;
                node->second.visual_rect = r;
                node->second.clip_rect = r;
            };
            place(nodes->fill, fill_layout(p));
            place(nodes->knob, knob_layout(p));
            if (const auto text = ui.widgets.find(nodes->value_text);
                text != ui.widgets.end() && text->second) {
                text->second->set_text(slider_value_text(slider, value));
            }
        });
}

// Falls back to the percentage form when the viewport has no area yet. The text is made before the
// scene is locked, which keeps the locked part short.
void refresh_resolution_label(core::engine::Engine& engine, std::uint64_t picker_scene) {
    const auto label = resolution_label_of(picker_scene);
    if (!label) {
        return;
    }
    const auto viewport = engine.viewport();
    std::optional<std::pair<float, float>> size;
    if (viewport[2] > 0.0f && viewport[3] > 0.0f) {
        size = std::pair(viewport[2], viewport[3]);
    }
    const std::string text = resolution_label(size);
    with_scene_ui_manager(engine, picker_scene,
                          [&](core::engine::Scene&, core::base::UiManager& ui) {
                              if (const auto widget = ui.widgets.find(*label);
                                  widget != ui.widgets.end() && widget->second) {
                                  widget->second->set_text(text);
                              }
                          });
}

void set_render_scale_row_visible(core::base::UiManager& ui, const RenderScaleRows& rows,
                                  bool visible) {
    if (const auto row = ui.nodes.find(rows.render_scale_row); row != ui.nodes.end()) {
        row->second.visible = visible;
    }
    for (const auto& [id, index] : rows.rows) {
        if (const auto node = ui.nodes.find(id); node != ui.nodes.end()) {
            // The stored index is the one used while the row is shown, never the current one, so
            // repeated calls do not shift rows twice. Hidden, row 8 goes to place 7 and row 12 to
            // 11. The test for 0 keeps the unsigned subtraction from wrapping.
            node->second.layout = row_grid(visible || index == 0 ? index : index - 1);
        }
    }
}

void refresh_render_scale_row(core::engine::Engine& engine, std::uint64_t picker_scene,
                              bool visible) {
    const auto rows = render_scale_rows_of(picker_scene);
    if (!rows) {
        return;
    }
    with_scene_ui_manager(engine, picker_scene,
                          [&](core::engine::Scene&, core::base::UiManager& ui) {
                              set_render_scale_row_visible(ui, *rows, visible);
                          });
    // Comes after with_scene_ui_manager has returned, so the scene's write lock is no longer held.
    // The nodes have only new layouts at this point; their rectangles were not touched above.
    engine.resend_viewport();
}

}  // namespace drelvane
