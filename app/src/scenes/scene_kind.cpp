/*
 * Translates between scene ids, names and picker positions through tables fixed at compile time.
 * The picker order is written by hand once, as ids; the list of kinds and its inverse are computed
 * from it, so they can't disagree. Parsing a slug normalises the text first and then searches in
 * picker order.
 */
#include "scenes/scene_kind.h"

#include <string>

#include "text_trim.h"

namespace drelvane {

namespace {

// The views point at string literals, so the names handed out stay valid for the whole run.
struct SceneNames {
    std::string_view debug;
    std::string_view slug;
    std::string_view display;
};

// By id.
constexpr std::array<SceneNames, kSceneCount> kNames = {{
    {"YinYang", "yinyang", "Yin Yang"},
    {"PlasmaRing", "plasma-ring", "Plasma Ring"},
    {"Love", "love", "Love"},
    {"Lava", "lava", "Lava"},
    {"LavaLamp", "lava-lamp", "Lava Lamp"},
    {"Tiles", "tiles", "Tiles"},
    {"Fire", "fire", "Fire"},
    {"Clouds", "clouds", "Clouds"},
    {"Fireflies", "fireflies", "Fireflies"},
    {"Warp", "warp", "Warp"},
    {"Aurora", "aurora", "Aurora"},
    {"Caustics", "caustics", "Caustics"},
    {"Snowfall", "snowfall", "Snowfall"},
    {"Nebula", "nebula", "Nebula"},
    {"EventHorizon", "event-horizon", "Event Horizon"},
    {"Kaleidoscope", "kaleidoscope", "Kaleidoscope"},
    {"MeteorShower", "meteor-shower", "Meteor Shower"},
    {"Fireworks", "fireworks", "Fireworks"},
    {"Ink", "ink", "Ink"},
    {"Jellyfish", "jellyfish", "Jellyfish"},
    {"Valley", "valley", "Valley"},
    {"DuskTide", "dusk-tide", "Dusk Tide"},
    {"HexGrid", "hex-grid", "Hex Grid"},
    {"Rain", "rain", "Rain"},
    {"Papercut", "papercut", "Papercut"},
    {"Halo", "halo", "Halo"},
    {"Vines", "vines", "Vines"},
    {"Damask", "damask", "Damask"},
    {"Facets", "facets", "Facets"},
    {"Korvel", "korvel", "Korvel"},
}};

// Must hold each id from 0 to 29 once. A repeated id would leave the one it displaced at position
// 0 in kPositions, and an id of 30 or more would stop the build, as the tables are constant
// expressions.
constexpr std::array<std::uint8_t, kSceneCount> kPickerIds = {
    1,  7, 8,  11, 9, 10, 17, 3,  16, 19, 18, 14, 12, 13, 20,
    15, 0, 23, 21, 2, 5,  4,  25, 27, 22, 28, 26, 24, 6,  29,
};

constexpr std::array<SceneKind, kSceneCount> make_picker_order() {
    std::array<SceneKind, kSceneCount> order{};
    for (std::size_t i = 0; i < kSceneCount; ++i) {
        order[i] = static_cast<SceneKind>(kPickerIds[i]);
    }
    return order;
}

// The inverse of kPickerIds, which spares picker_position a search: the list has id 11 at index 3,
// so positions[11] is 3.
constexpr std::array<std::uint8_t, kSceneCount> make_positions() {
    std::array<std::uint8_t, kSceneCount> positions{};
    for (std::size_t i = 0; i < kSceneCount; ++i) {
        positions[kPickerIds[i]] = static_cast<std::uint8_t>(i);
    }
    return positions;
}

constexpr auto kPickerOrder = make_picker_order();
constexpr auto kPositions = make_positions();

const SceneNames& names(SceneKind kind) {
    // A kind cast from a byte above 29 makes at() throw instead of reading past the table.
    return kNames.at(scene_id(kind));
}

}  // namespace

std::optional<SceneKind> scene_from_id(std::uint8_t id) {
    // Testing before the cast also turns kNoSceneId (255) into no scene.
    if (id >= kSceneCount) {
        return std::nullopt;
    }
    return static_cast<SceneKind>(id);
}

std::string_view debug_name(SceneKind kind) {
    return names(kind).debug;
}

std::string_view slug(SceneKind kind) {
    return names(kind).slug;
}

std::string_view display_name(SceneKind kind) {
    return names(kind).display;
}

const std::array<SceneKind, kSceneCount>& picker_order() {
    return kPickerOrder;
}

std::size_t picker_position(SceneKind kind) {
    return kPositions.at(scene_id(kind));
}

SceneKind next_in_picker_order(SceneKind kind) {
    // The modulo closes the ring: Korvel is at position 29, and (29 + 1) % 30 is 0, which is
    // PlasmaRing.
    return kPickerOrder[(picker_position(kind) + 1) % kSceneCount];
}

std::optional<SceneKind> from_slug(std::string_view text) {
    // Works on a copy, since the normalising below edits characters in place. "Plasma_Ring"
    // becomes "plasma-ring" and matches, but "Plasma Ring" keeps its inner space and finds
    // nothing.
    std::string key(trim_white_space(text));
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c == '_') {
            c = '-';
        }
    }
    // An alias that stands in no table row, so the search below would miss it.
    if (key == "tunnel") {
        return SceneKind::Warp;
    }
    for (SceneKind kind : kPickerOrder) {
        if (key == slug(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace drelvane
