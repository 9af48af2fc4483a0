/*
 * Covers the small text file that remembers a scene, from parsing its text to writing and
 * rereading it. The first test feeds strings straight to the parser; the second works in a scratch
 * folder, saving each scene of the picker order and reading it back. Both hold to one rule: text
 * or a file that names no scene yields PlasmaRing rather than an error.
 */
#include "config_scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace drelvane {
namespace {

namespace fs = std::filesystem;

TEST(ConfigScene, ReadsSlugsAndDebugNames) {
    // A PlasmaRing result can mean a match or the fallback, so "plasmaring" alone proves little;
    // "eventhorizon" does, as it would give EventHorizon if debug names ignored case.
    const struct {
        const char* text;
        SceneKind expected;
    } cases[] = {
        {"plasma-ring", SceneKind::PlasmaRing},
        {"PlasmaRing", SceneKind::PlasmaRing},
        {"PlasmaRing\n", SceneKind::PlasmaRing},
        {"FIRE", SceneKind::Fire},
        {"  EventHorizon\r\n", SceneKind::EventHorizon},
        {"event_horizon", SceneKind::EventHorizon},
        {"MeteorShower", SceneKind::MeteorShower},
        {"tunnel", SceneKind::Warp},
        {"Warp", SceneKind::Warp},
        {"Korvel", SceneKind::Korvel},
        // Debug names are compared exactly; only slugs ignore case.
        {"plasmaring", SceneKind::PlasmaRing},
        {"eventhorizon", SceneKind::PlasmaRing},
        {"EVENTHORIZON", SceneKind::PlasmaRing},
        {"", SceneKind::PlasmaRing},
        {"nothing", SceneKind::PlasmaRing},
        {"Fire Fireflies", SceneKind::PlasmaRing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_config_scene(c.text), c.expected) << '"' << c.text << '"';
    }
}

class ConfigSceneFile : public korvel_test::ScratchDirTest {
  protected:
    ConfigSceneFile() : ScratchDirTest("drelvane_config_") {}
};

TEST_F(ConfigSceneFile, SavesTheDebugNameAndReadsItBack) {
    const fs::path path = dir_ / "config.txt";
    EXPECT_EQ(read_config_scene(path), SceneKind::PlasmaRing);  // missing

    korvel_test::TargetLogCapture log("drelvane");
    for (SceneKind kind : picker_order()) {
        save_config_scene(kind, path);
        EXPECT_EQ(read(path), debug_name(kind));
        EXPECT_EQ(read_config_scene(path), kind);
    }
    save_config_scene(SceneKind::Fire, path);
    EXPECT_EQ(read(path), "Fire");
    EXPECT_FALSE(fs::exists(dir_ / "config.partial"));
    EXPECT_TRUE(log.contains("Saved drelvane Fire to " + path.string()))
        << testing::PrintToString(log.lines());

    { std::ofstream(path, std::ios::binary | std::ios::trunc) << "Fire\xFF"; }
    // The braces above close the stream first, so the bytes are written before the read. 0xFF
    // never occurs in UTF-8, and it spoils the whole text although that starts with Fire.
    EXPECT_EQ(read_config_scene(path), SceneKind::PlasmaRing);  // not UTF-8

    save_config_scene(SceneKind::Love, dir_);  // a folder cannot be replaced by a file
    EXPECT_TRUE(log.contains("Failed to save drelvane config: "))
        << testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace drelvane
