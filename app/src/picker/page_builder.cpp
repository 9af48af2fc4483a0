/*
 * Spawns panels and texts into a scene's UI and records which style slot each colour came from. A
 * widget is coloured first, then moved into the UI, and its bindings are added last because they
 * need the node id that spawning returns. The fixed variants take a plain colour and record
 * nothing, so a repaint through the bindings passes them by.
 */
#include "picker/page_builder.h"

#include "base/panel.h"
#include "base/text/text_widget.h"
#include "base/ui_manager.h"
#include "engine/scene.h"

namespace drelvane {

namespace {

const Rgba& color_of(const Style& style, StyleSlot slot) {
    return style_color(style, slot_index(slot));
}

}  // namespace

std::uint64_t PageBuilder::panel(std::optional<std::uint64_t> parent, core::base::NodeLayout layout,
                                 std::initializer_list<SlotColor> fills,
                                 std::optional<BorderSpec> border, float radius) {
    core::base::Panel widget(scene);
    for (const auto& [state, slot] : fills) {
        widget.set_color(state, color_of(style, slot));
    }
    if (border) {
        widget.set_border(core::base::kNodeIdle, border->thickness, color_of(style, border->slot));
    }
    // A radius of 0 or less makes no call, so the widget keeps whatever corners it was constructed
    // with.
    if (radius > 0.0f) {
        widget.set_corner_radius(radius);
    }
    const std::uint64_t node = ui.spawn_widget(std::move(widget), parent, std::move(layout));
    // The same pairs as above, walked again now that the node id exists. Both passes must cover
    // the same slots, or a repaint would leave a colour behind.
    for (const auto& [state, slot] : fills) {
        bind(node, state, slot);
    }
    if (border) {
        // The border flag keeps this entry apart from an idle fill, which has the same node and
        // state.
        bind(node, core::base::kNodeIdle, border->slot, true);
    }
    return node;
}

std::uint64_t PageBuilder::fixed_panel(std::optional<std::uint64_t> parent,
                                       core::base::NodeLayout layout, const Rgba& color,
                                       float radius) {
    core::base::Panel widget(scene);
    widget.set_color(core::base::kNodeIdle, color);
    if (radius > 0.0f) {
        widget.set_corner_radius(radius);
    }
    return ui.spawn_widget(std::move(widget), parent, std::move(layout));
}

std::uint64_t PageBuilder::text(std::uint64_t parent, core::base::NodeLayout layout,
                                std::string text, float size, float spacing,
                                core::base::TextAlign align,
                                std::initializer_list<SlotColor> colors) {
    core::base::TextWidget widget(scene, std::move(text), size, spacing, align);
    for (const auto& [state, slot] : colors) {
        widget.set_color(state, color_of(style, slot));
    }
    const std::uint64_t node = ui.spawn_widget(std::move(widget), parent, std::move(layout));
    for (const auto& [state, slot] : colors) {
        bind(node, state, slot);
    }
    return node;
}

std::uint64_t PageBuilder::fixed_text(std::uint64_t parent, core::base::NodeLayout layout,
                                      std::string text, float size, float spacing,
                                      core::base::TextAlign align, const Rgba& color) {
    core::base::TextWidget widget(scene, std::move(text), size, spacing, align);
    widget.set_color(core::base::kNodeIdle, color);
    return ui.spawn_widget(std::move(widget), parent, std::move(layout));
}

void PageBuilder::bind(std::uint64_t node, std::int32_t state, StyleSlot slot, bool border) {
    // The third field says which part is coloured: 1 for the border, 0 for the fill or text. Code
    // that changes a binding later has to use the same numbers. Nothing is painted here.
    bindings.push_back({node, state, static_cast<std::uint8_t>(border ? 1 : 0), slot_index(slot)});
}

void PageBuilder::set_interactive(std::uint64_t node, bool interactive) {
    ui.set_interactive(node, interactive);
}

void PageBuilder::set_visible(std::uint64_t node, bool visible) {
    // An id the UI doesn't know is ignored.
    if (const auto found = ui.nodes.find(node); found != ui.nodes.end()) {
        found->second.visible = visible;
    }
}

}  // namespace drelvane
