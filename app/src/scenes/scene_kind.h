#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drelvane {

// The thirty scenes. The ids are stored (one byte, 255 where a byte means "no scene") and index
// the name tables, so they never change.
enum class SceneKind : std::uint8_t {
    YinYang = 0,
    PlasmaRing = 1,
    Love = 2,
    Lava = 3,
    LavaLamp = 4,
    Tiles = 5,
    Fire = 6,
    Clouds = 7,
    Fireflies = 8,
    Warp = 9,
    Aurora = 10,
    Caustics = 11,
    Snowfall = 12,
    Nebula = 13,
    EventHorizon = 14,
    Kaleidoscope = 15,
    MeteorShower = 16,
    Fireworks = 17,
    Ink = 18,
    Jellyfish = 19,
    Valley = 20,
    DuskTide = 21,
    HexGrid = 22,
    Rain = 23,
    Papercut = 24,
    Halo = 25,
    Vines = 26,
    Damask = 27,
    Facets = 28,
    Korvel = 29,
};

inline constexpr std::size_t kSceneCount = 30;
// The byte that stands for "no scene" wherever an optional scene is kept in one byte.
inline constexpr std::uint8_t kNoSceneId = 255;

constexpr std::uint8_t scene_id(SceneKind kind) {
    return static_cast<std::uint8_t>(kind);
}
// The scene with this id; none for ids from 30 on.
std::optional<SceneKind> scene_from_id(std::uint8_t id);

// The variant's name, as in logs and "config.txt": "PlasmaRing".
std::string_view debug_name(SceneKind kind);
// Lower case, words joined by '-': "plasma-ring".
std::string_view slug(SceneKind kind);
// Words separated by a space, for the picker: "Plasma Ring".
std::string_view display_name(SceneKind kind);

// The order of the picker's tiles, which is also the order slugs are compared in.
const std::array<SceneKind, kSceneCount>& picker_order();
// The 0-based index of the scene in picker_order.
std::size_t picker_position(SceneKind kind);
// The scene after this one in picker order; after the last one the first.
SceneKind next_in_picker_order(SceneKind kind);

// A slug after trimming white space, lower-casing ASCII letters and reading '_' as '-';
// "tunnel" is Warp. Debug names are not slugs unless their lower-case form is one.
std::optional<SceneKind> from_slug(std::string_view text);

}  // namespace drelvane

template <>
struct fmt::formatter<drelvane::SceneKind> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(drelvane::SceneKind kind, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(drelvane::debug_name(kind), ctx);
    }
};
