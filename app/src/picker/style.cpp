/*
 * Holds the dark and light palettes and looks colours up by slot number. A style counts as light
 * only when it equals the light palette in full, and the names and the canonical reference all
 * rest on that one test.
 */
#include "picker/style.h"

namespace drelvane {

// Here and in LIGHT_STYLE, page and page_alt hold the same colour, so changing one alone makes the
// two surfaces differ.
const Style DARK_STYLE = {
    .page = {0.014f, 0.016f, 0.014f, 1.0f},
    .tile = {0.05f, 0.056f, 0.05f, 1.0f},
    .bar = {0.065f, 0.072f, 0.065f, 1.0f},
    .button = {0.086f, 0.096f, 0.086f, 1.0f},
    .hover_fill = {0.09f, 0.1f, 0.09f, 1.0f},
    .border = {0.36f, 0.386f, 0.36f, 1.0f},
    .divider = {0.186f, 0.207f, 0.186f, 1.0f},
    .accent = {0.0f, 0.502f, 0.0f, 1.0f},
    .accent_hover = {0.0f, 1.0f, 0.0f, 1.0f},
    .accent_pressed = {0.0f, 0.44f, 0.0f, 1.0f},
    .clear = {0.0f, 0.0f, 0.0f, 0.0f},
    .scroll_track = {0.106f, 0.118f, 0.106f, 1.0f},
    .scroll_thumb = {0.559f, 0.621f, 0.559f, 1.0f},
    .text = {0.937f, 0.997f, 0.937f, 1.0f},
    .text_on_accent = {1.0f, 1.0f, 1.0f, 1.0f},
    .text_muted = {0.68f, 0.724f, 0.68f, 1.0f},
    .page_alt = {0.014f, 0.016f, 0.014f, 1.0f},
    .shade = {0.0f, 0.0f, 0.0f, 0.62f},
    .active_border = {0.0f, 1.0f, 0.0f, 1.0f},
};

const Style LIGHT_STYLE = {
    .page = {0.985f, 0.99f, 0.985f, 1.0f},
    .tile = {0.925f, 0.932f, 0.925f, 1.0f},
    .bar = {0.875f, 0.885f, 0.875f, 1.0f},
    .button = {0.795f, 0.81f, 0.795f, 1.0f},
    .hover_fill = {0.885f, 0.895f, 0.885f, 1.0f},
    .border = {0.47f, 0.485f, 0.47f, 1.0f},
    .divider = {0.58f, 0.6f, 0.58f, 1.0f},
    .accent = {0.0f, 0.502f, 0.0f, 1.0f},
    .accent_hover = {0.0f, 1.0f, 0.0f, 1.0f},
    .accent_pressed = {0.0f, 0.44f, 0.0f, 1.0f},
    .clear = {0.0f, 0.0f, 0.0f, 0.0f},
    .scroll_track = {0.795f, 0.81f, 0.795f, 1.0f},
    .scroll_thumb = {0.0f, 0.4f, 0.0f, 1.0f},
    .text = {0.03f, 0.035f, 0.03f, 1.0f},
    .text_on_accent = {1.0f, 1.0f, 1.0f, 1.0f},
    .text_muted = {0.15f, 0.16f, 0.15f, 1.0f},
    .page_alt = {0.985f, 0.99f, 0.985f, 1.0f},
    .shade = {0.0f, 0.0f, 0.0f, 0.4f},
    .active_border = {0.0f, 0.16f, 0.0f, 1.0f},
};

const Rgba& style_color(const Style& style, std::uint8_t slot) {
    // Member pointers in StyleSlot order, so the index is the slot number: slot 7 gives accent. A
    // new colour needs the same place in Style, StyleSlot and this table; a forgotten entry still
    // compiles and leaves a null member pointer at the end.
    static constexpr std::array<Rgba Style::*, kStyleSlots> kSlots = {
        &Style::page,           &Style::tile,       &Style::bar,
        &Style::button,         &Style::hover_fill, &Style::border,
        &Style::divider,        &Style::accent,     &Style::accent_hover,
        &Style::accent_pressed, &Style::clear,      &Style::scroll_track,
        &Style::scroll_thumb,   &Style::text,       &Style::text_on_accent,
        &Style::text_muted,     &Style::page_alt,   &Style::shade,
        &Style::active_border,
    };
    // The bound is tested before the table is read, so slot 200 gives the page colour instead of
    // reading past the end.
    return slot < kStyleSlots ? style.*kSlots[slot] : style.page;
}

std::string_view style_name(const Style& style) {
    return style == LIGHT_STYLE ? "light" : "dark";
}

const Style& canonical_style(const Style& style) {
    // Returns one of the two constants, not the argument, so the reference stays valid after a
    // temporary style is gone.
    return style == LIGHT_STYLE ? LIGHT_STYLE : DARK_STYLE;
}

std::string_view theme_name(const Style& style) {
    // Comparing addresses is enough because canonical_style returns one of exactly two objects.
    return &canonical_style(style) == &LIGHT_STYLE ? "Light" : "Dark";
}

}  // namespace drelvane
