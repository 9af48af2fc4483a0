#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/widget.h"

namespace drelvane {

using core::base::Rgba;

// The nineteen colours the application's screens are painted with, in slot order.
struct Style {
    Rgba page;
    Rgba tile;
    Rgba bar;
    Rgba button;
    Rgba hover_fill;
    Rgba border;
    Rgba divider;
    Rgba accent;
    Rgba accent_hover;
    Rgba accent_pressed;
    Rgba clear;
    Rgba scroll_track;
    Rgba scroll_thumb;
    Rgba text;
    Rgba text_on_accent;
    Rgba text_muted;
    Rgba page_alt;
    Rgba shade;
    Rgba active_border;

    bool operator==(const Style&) const = default;
};

inline constexpr std::size_t kStyleSlots = 19;
static_assert(sizeof(Style) == kStyleSlots * sizeof(Rgba));

// Slots by number, as style bindings name them.
enum class StyleSlot : std::uint8_t {
    Page = 0,
    Tile,
    Bar,
    Button,
    HoverFill,
    Border,
    Divider,
    Accent,
    AccentHover,
    AccentPressed,
    Clear,
    ScrollTrack,
    ScrollThumb,
    Text,
    TextOnAccent,
    TextMuted,
    PageAlt,
    Shade,
    ActiveBorder,
};

// The colour of a slot; slots from 19 on are not colours of the record and give the page.
const Rgba& style_color(const Style& style, std::uint8_t slot);

extern const Style DARK_STYLE;
extern const Style LIGHT_STYLE;

// "light" when the style is the light one slot for slot, else "dark".
std::string_view style_name(const Style& style);
// The light style when `style` is it, else the dark one.
const Style& canonical_style(const Style& style);
// "Light" or "Dark", after canonical_style.
std::string_view theme_name(const Style& style);

}  // namespace drelvane
