/*
 * Checks the scene catalogue against a table written out by hand, so an accidental change to an
 * id, a name or a picker position shows up as a mismatch. The table feeds two tests: one compares
 * the conversions row by row, in both directions for ids and positions, and the other uses each
 * row as a starting point for a walk through the picker. Ids and picker positions are separate
 * orders; YinYang has id 0 but position 16. The slug parser has its own list of inputs, because it
 * accepts spellings that are not in the catalogue.
 */
#include "scenes/scene_kind.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace drelvane {
namespace {

// The expected values for one scene. Across the table the positions use each number from 0 to 29
// once, which the walk through the picker depends on.
struct CatalogueRow {
    SceneKind kind;
    std::uint8_t id;
    // Also the text expected when the kind is formatted with fmt.
    const char* debug;
    const char* slug;
    const char* display;
    std::size_t position;
};

// The catalogue as the picker shows it; the positions are checked against the picker order.
constexpr CatalogueRow kCatalogue[] = {
    {SceneKind::YinYang, 0, "YinYang", "yinyang", "Yin Yang", 16},
    {SceneKind::PlasmaRing, 1, "PlasmaRing", "plasma-ring", "Plasma Ring", 0},
    {SceneKind::Love, 2, "Love", "love", "Love", 19},
    {SceneKind::Lava, 3, "Lava", "lava", "Lava", 7},
    {SceneKind::LavaLamp, 4, "LavaLamp", "lava-lamp", "Lava Lamp", 21},
    {SceneKind::Tiles, 5, "Tiles", "tiles", "Tiles", 20},
    {SceneKind::Fire, 6, "Fire", "fire", "Fire", 28},
    {SceneKind::Clouds, 7, "Clouds", "clouds", "Clouds", 1},
    {SceneKind::Fireflies, 8, "Fireflies", "fireflies", "Fireflies", 2},
    {SceneKind::Warp, 9, "Warp", "warp", "Warp", 4},
    {SceneKind::Aurora, 10, "Aurora", "aurora", "Aurora", 5},
    {SceneKind::Caustics, 11, "Caustics", "caustics", "Caustics", 3},
    {SceneKind::Snowfall, 12, "Snowfall", "snowfall", "Snowfall", 12},
    {SceneKind::Nebula, 13, "Nebula", "nebula", "Nebula", 13},
    {SceneKind::EventHorizon, 14, "EventHorizon", "event-horizon", "Event Horizon", 11},
    {SceneKind::Kaleidoscope, 15, "Kaleidoscope", "kaleidoscope", "Kaleidoscope", 15},
    {SceneKind::MeteorShower, 16, "MeteorShower", "meteor-shower", "Meteor Shower", 8},
    {SceneKind::Fireworks, 17, "Fireworks", "fireworks", "Fireworks", 6},
    {SceneKind::Ink, 18, "Ink", "ink", "Ink", 10},
    {SceneKind::Jellyfish, 19, "Jellyfish", "jellyfish", "Jellyfish", 9},
    {SceneKind::Valley, 20, "Valley", "valley", "Valley", 14},
    {SceneKind::DuskTide, 21, "DuskTide", "dusk-tide", "Dusk Tide", 18},
    {SceneKind::HexGrid, 22, "HexGrid", "hex-grid", "Hex Grid", 24},
    {SceneKind::Rain, 23, "Rain", "rain", "Rain", 17},
    {SceneKind::Papercut, 24, "Papercut", "papercut", "Papercut", 27},
    {SceneKind::Halo, 25, "Halo", "halo", "Halo", 22},
    {SceneKind::Vines, 26, "Vines", "vines", "Vines", 26},
    {SceneKind::Damask, 27, "Damask", "damask", "Damask", 23},
    {SceneKind::Facets, 28, "Facets", "facets", "Facets", 25},
    {SceneKind::Korvel, 29, "Korvel", "korvel", "Korvel", 29},
};

TEST(SceneKind, NamesIdsAndPickerPositions) {
    // Adding a scene without a row here stops the build, so the loops below cannot silently miss
    // it.
    static_assert(std::size(kCatalogue) == kSceneCount);
    for (const CatalogueRow& row : kCatalogue) {
        SCOPED_TRACE(row.debug);
        EXPECT_EQ(scene_id(row.kind), row.id);
        EXPECT_EQ(scene_from_id(row.id), row.kind);
        EXPECT_EQ(debug_name(row.kind), row.debug);
        EXPECT_EQ(fmt::format("{}", row.kind), row.debug);
        EXPECT_EQ(slug(row.kind), row.slug);
        EXPECT_EQ(display_name(row.kind), row.display);
        EXPECT_EQ(picker_position(row.kind), row.position);
        // The inverse of the check before it: position to kind as well as kind to position.
        EXPECT_EQ(picker_order()[row.position], row.kind);
    }
    // The ids end at 29, so 30 is the first one past them. Both it and the marker for no scene
    // must give an empty result.
    EXPECT_EQ(scene_from_id(30), std::nullopt);
    EXPECT_EQ(scene_from_id(kNoSceneId), std::nullopt);
}

// Takes as many steps as there are scenes from each start. Ending at the start is not enough: two
// separate loops of 15 would also return after 30 steps, but would have seen only 15 kinds.
TEST(SceneKind, NextInPickerOrderVisitsEverySceneOnceAndWraps) {
    EXPECT_EQ(next_in_picker_order(SceneKind::Korvel), SceneKind::PlasmaRing);
    EXPECT_EQ(next_in_picker_order(SceneKind::PlasmaRing), SceneKind::Clouds);
    for (const CatalogueRow& row : kCatalogue) {
        std::set<SceneKind> seen;
        SceneKind kind = row.kind;
        for (std::size_t step = 0; step < kSceneCount; ++step) {
            seen.insert(kind);
            const SceneKind next = next_in_picker_order(kind);
            // The last position wraps: Korvel is at 29, and (29 + 1) % 30 = 0 is PlasmaRing.
            EXPECT_EQ(picker_position(next), (picker_position(kind) + 1) % kSceneCount);
            kind = next;
        }
        EXPECT_EQ(kind, row.kind) << row.debug;
        EXPECT_EQ(seen.size(), kSceneCount) << row.debug;
    }
}

// Outer white space, letter case and underscores for hyphens are forgiven, so " Plasma_Ring\n"
// matches plasma-ring. Word breaks are not: "PlasmaRing" lowers to "plasmaring", which is no slug,
// while "YinYang" lowers to one. "Tunnel" is a second name for Warp.
TEST(SceneKind, FromSlug) {
    const struct {
        std::string text;
        std::optional<SceneKind> expected;
    } cases[] = {
        {" Plasma_Ring\n", SceneKind::PlasmaRing},
        {"plasma-ring", SceneKind::PlasmaRing},
        {"EVENT_HORIZON", SceneKind::EventHorizon},
        {"Tunnel", SceneKind::Warp},
        {"  tunnel  ", SceneKind::Warp},
        {"warp", SceneKind::Warp},
        {"lava-lamp", SceneKind::LavaLamp},
        {"lava_lamp", SceneKind::LavaLamp},
        {"YinYang", SceneKind::YinYang},  // one-word Debug names are their slugs
        {"Fireflies", SceneKind::Fireflies},
        {"korvel", SceneKind::Korvel},
        {"\xC2\xA0"
         "fire\xE3\x80\x80",
         SceneKind::Fire},  // Unicode white space
        {"lavalamp", std::nullopt},
        {"plasma ring", std::nullopt},
        {"PlasmaRing", std::nullopt},
        {"plasma--ring", std::nullopt},
        {"plasma-ring-", std::nullopt},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {"FİRE", std::nullopt},  // only ASCII letters are lower-cased
    };
    for (const auto& c : cases) {
        // The quotes in the message make leading and trailing white space in a failing input
        // visible.
        EXPECT_EQ(from_slug(c.text), c.expected) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace drelvane
