#include "settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "engine/engine_settings.h"
#include "platform/path_text.h"
#include "support/extend_file.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace drelvane {
namespace {

namespace fs = std::filesystem;

void expect_same(const Settings& actual, const Settings& expected) {
    EXPECT_EQ(actual.theme, expected.theme);
    EXPECT_FLOAT_EQ(actual.motion, expected.motion);
    EXPECT_EQ(actual.frame_rate, expected.frame_rate);
    EXPECT_EQ(actual.resolution_auto, expected.resolution_auto);
    EXPECT_FLOAT_EQ(actual.render_scale, expected.render_scale);
    EXPECT_EQ(actual.battery_saver, expected.battery_saver);
    EXPECT_EQ(actual.auto_cycle, expected.auto_cycle);
    EXPECT_EQ(actual.unlock_animation, expected.unlock_animation);
    EXPECT_EQ(actual.touch_animation, expected.touch_animation);
}

TEST(ParseSettings, LenientRules) {
    using Edit = std::function<void(Settings&)>;
    const Edit none = [](Settings&) {};
    const struct {
        const char* text;
        Edit edit;
    } cases[] = {
        {"", none},
        {"no equals sign\n=\nunknown=1\n", none},
        {"  theme  =  light  \n", [](Settings& s) { s.theme = Theme::Light; }},
        {"Theme=light\ntheme=Light\ntheme==light\n", none},
        {"theme=light\ntheme=system", [](Settings& s) { s.theme = Theme::System; }},
        {"theme=light\r\nmotion=0.5\r\n",
         [](Settings& s) {
             s.theme = Theme::Light;
             s.motion = 0.5f;
         }},
        {"motion=-3", [](Settings& s) { s.motion = 0.0f; }},
        {"motion=5", [](Settings& s) { s.motion = 2.0f; }},
        {"motion=abc\nmotion=", none},
        {"render_scale=0.33", [](Settings& s) { s.render_scale = 0.35f; }},
        {"render_scale=0.1", [](Settings& s) { s.render_scale = 0.25f; }},
        {"render_scale=2", [](Settings& s) { s.render_scale = 1.0f; }},
        {"render_scale=0.625", [](Settings& s) { s.render_scale = 0.65f; }},
        {"frame_rate=30\nframe_rate=120", [](Settings& s) { s.frame_rate = FrameRate::Thirty; }},
        {"frame_rate=60", [](Settings& s) { s.frame_rate = FrameRate::Sixty; }},
        {"frame_rate=max", [](Settings& s) { s.frame_rate = FrameRate::Unlimited; }},
        {"frame_rate=unlimited", [](Settings& s) { s.frame_rate = FrameRate::Unlimited; }},
        {"resolution=manual", [](Settings& s) { s.resolution_auto = false; }},
        {"resolution=Auto", [](Settings& s) { s.resolution_auto = false; }},
        {"resolution=manual\nresolution=auto", none},
        {"auto_cycle=1h\nauto_cycle=2h", [](Settings& s) { s.auto_cycle = AutoCycle::OneHour; }},
        {"auto_cycle=15m", [](Settings& s) { s.auto_cycle = AutoCycle::FifteenMinutes; }},
        {"auto_cycle=6h", [](Settings& s) { s.auto_cycle = AutoCycle::SixHours; }},
        {"auto_cycle=1d", [](Settings& s) { s.auto_cycle = AutoCycle::OneDay; }},
        {"battery_saver=1", [](Settings& s) { s.battery_saver = true; }},
        {"battery_saver=true", [](Settings& s) { s.battery_saver = true; }},
        {"battery_saver=on\nbattery_saver=ON", none},
        // An unknown boolean word is false, unlike an unknown enumeration word.
        {"touch_animation=yes", [](Settings& s) { s.touch_animation = false; }},
        {"unlock_animation=0", [](Settings& s) { s.unlock_animation = false; }},
        {"interactions=off\ntouch_animation=on", [](Settings& s) { s.unlock_animation = false; }},
        {"touch_animation=off\ninteractions=on", none},
        // Numbers that are not finite do not parse: the earlier value stays.
        {"motion=0.5\nmotion=nan", [](Settings& s) { s.motion = 0.5f; }},
        {"motion=0.5\nmotion=-NaN", [](Settings& s) { s.motion = 0.5f; }},
        {"motion=0.5\nmotion=inf", [](Settings& s) { s.motion = 0.5f; }},
        {"motion=0.5\nmotion=-Infinity", [](Settings& s) { s.motion = 0.5f; }},
        {"motion=0.5\nmotion=1e40", [](Settings& s) { s.motion = 0.5f; }},
        {"render_scale=0.5\nrender_scale=NAN", [](Settings& s) { s.render_scale = 0.5f; }},
        {"render_scale=0.5\nrender_scale=+inf", [](Settings& s) { s.render_scale = 0.5f; }},
        {"render_scale=0.5\nrender_scale=-inf", [](Settings& s) { s.render_scale = 0.5f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Settings expected;
        c.edit(expected);
        expect_same(parse_settings(c.text), expected);
    }
}

// A byte that is not UTF-8 costs the line it is on and nothing else; a byte-order mark at the
// start of the file does not hide the first key.
TEST(ParseSettings, ADamagedLineCostsOnlyThatLine) {
    Settings kept;
    kept.theme = Theme::Light;
    kept.motion = 0.5f;
    const struct {
        const char* name;
        std::string text;
        Settings want;
    } cases[] = {
        {"bad byte in a line of its own", "theme=light\n\xFF\nmotion=0.5\n", kept},
        {"bad byte in a value", "theme=light\nframe_rate=6\xC0\x80\nmotion=0.5\n", kept},
        {"bad byte in the last line", "theme=light\nmotion=0.5\nauto_cycle=1h\xE2\x82", kept},
        // Taken as text, these would switch manual resolution and both animations off.
        {"bad byte in lines that would count",
         "theme=light\nresolution=\xFF\nmotion=0.5\r\ninteractions=\xFEoff\n", kept},
        {"byte-order mark", "\xEF\xBB\xBFtheme=light\r\nmotion=0.5\r\n", kept},
        // Only at the very start: elsewhere it is part of an unknown key.
        {"byte-order mark later", "motion=0.5\n\xEF\xBB\xBFtheme=light\n",
         [] {
             Settings s;
             s.motion = 0.5f;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(parse_settings(c.text), c.want);
    }
}

TEST(FormatSettings, WritesTheNineLinesAndReadsBack) {
    EXPECT_EQ(format_settings(Settings{}),
              "theme=dark\nmotion=1.00\nframe_rate=auto\nresolution=auto\nrender_scale=1.00\n"
              "battery_saver=off\nauto_cycle=off\nunlock_animation=on\ntouch_animation=on\n");
    const Settings custom{.theme = Theme::System,
                          .motion = 0.5f,
                          .frame_rate = FrameRate::Sixty,
                          .resolution_auto = false,
                          .render_scale = quantize_render_scale(0.35f),
                          .battery_saver = true,
                          .auto_cycle = AutoCycle::OneDay,
                          .unlock_animation = false,
                          .touch_animation = false};
    EXPECT_EQ(format_settings(custom),
              "theme=system\nmotion=0.50\nframe_rate=60\nresolution=manual\nrender_scale=0.35\n"
              "battery_saver=on\nauto_cycle=1d\nunlock_animation=off\ntouch_animation=off\n");
    EXPECT_EQ(parse_settings(format_settings(custom)), custom);

    Settings rounded = custom;
    rounded.theme = Theme::Light;
    rounded.frame_rate = FrameRate::Unlimited;
    rounded.auto_cycle = AutoCycle::FifteenMinutes;
    rounded.motion = 1.234f;
    const Settings back = parse_settings(format_settings(rounded));
    EXPECT_FLOAT_EQ(back.motion, 1.23f);  // two decimals in the file
    rounded.motion = back.motion;
    EXPECT_EQ(back, rounded);
}

TEST(SettingsDebugText, NamesEveryFieldInOrder) {
    EXPECT_EQ(fmt::format("{}", Settings{}),
              "Settings { theme: Dark, motion: 1.0, frame_rate: Auto, resolution_auto: true, "
              "render_scale: 1.0, battery_saver: false, auto_cycle: Off, unlock_animation: true, "
              "touch_animation: true }");
    const Settings custom{.theme = Theme::Light,
                          .motion = 0.35f,
                          .frame_rate = FrameRate::Thirty,
                          .resolution_auto = false,
                          .render_scale = 0.25f,
                          .battery_saver = true,
                          .auto_cycle = AutoCycle::SixHours,
                          .unlock_animation = false};
    EXPECT_EQ(debug_text(custom),
              "Settings { theme: Light, motion: 0.35, frame_rate: Thirty, resolution_auto: false, "
              "render_scale: 0.25, battery_saver: true, auto_cycle: SixHours, "
              "unlock_animation: false, touch_animation: true }");
    Settings tiny;
    tiny.motion = 1e-5f;
    EXPECT_NE(debug_text(tiny).find("motion: 1e-5,"), std::string::npos) << debug_text(tiny);
}

// Tests that store settings put the process-wide copy and the engine values back.
class StoredSettings : public korvel_test::ScratchDirTest {
  protected:
    StoredSettings() : ScratchDirTest("drelvane_settings_") {}
    void TearDown() override {
        store_settings(Settings{});
        core::engine::set_resolution_divider(1.0f);
        core::engine::set_resolution_auto(false);
        ScratchDirTest::TearDown();
    }
};

TEST_F(StoredSettings, StorePushesTheEngineValues) {
    core::engine::set_resolution_divider(1.5f);
    Settings automatic;
    automatic.motion = 0.5f;
    automatic.render_scale = 0.5f;
    automatic.touch_animation = false;
    store_settings(automatic);
    EXPECT_EQ(current_settings(), automatic);
    EXPECT_EQ(core::engine::time_scale(), 0.5f);
    EXPECT_TRUE(core::engine::resolution_auto_enabled());
    EXPECT_EQ(core::engine::resolution_divider(), 1.5f);  // automatic: the divider stays
    EXPECT_FALSE(core::engine::touch_animation_enabled());
    EXPECT_TRUE(core::engine::unlock_animation_enabled());

    Settings manual = automatic;
    manual.resolution_auto = false;
    manual.unlock_animation = false;
    store_settings(manual);
    EXPECT_FALSE(core::engine::resolution_auto_enabled());
    EXPECT_EQ(core::engine::resolution_divider(), 2.0f);
    EXPECT_FALSE(core::engine::unlock_animation_enabled());

    Settings broken = manual;
    broken.motion = std::numeric_limits<float>::quiet_NaN();
    broken.render_scale = std::numeric_limits<float>::infinity();
    store_settings(broken);
    EXPECT_EQ(current_settings(), manual);  // never a NaN in the stored copy
}

TEST_F(StoredSettings, SlidersAndActiveFlags) {
    set_render_scale_setting(0.33f);
    EXPECT_FLOAT_EQ(current_settings().render_scale, 0.35f);
    EXPECT_FALSE(current_settings().resolution_auto);
    set_motion_setting(7.0f);
    EXPECT_EQ(current_settings().motion, 2.0f);
    set_motion_setting(std::numeric_limits<float>::quiet_NaN());
    set_render_scale_setting(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(current_settings().motion, 2.0f);
    EXPECT_FLOAT_EQ(current_settings().render_scale, 0.35f);
    EXPECT_TRUE(touch_animation_active());
    EXPECT_TRUE(unlock_animation_active());

    set_motion_setting(0.0f);
    EXPECT_FALSE(touch_animation_active());
    EXPECT_FALSE(unlock_animation_active());
    EXPECT_EQ(core::engine::time_scale(), 0.0f);
}

TEST_F(StoredSettings, LoadAndSaveTheFile) {
    const fs::path path = dir_ / "data" / "settings.txt";
    EXPECT_EQ(load_settings(path), Settings{});  // missing at the start: the defaults
    EXPECT_FALSE(fs::exists(path));              // not created

    Settings saved;
    saved.theme = Theme::Light;
    saved.render_scale = 0.5f;
    saved.resolution_auto = false;
    save_settings(saved, path);  // creates the folder
    EXPECT_EQ(read(path), format_settings(saved));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "data"), fs::directory_iterator()), 1);
    store_settings(Settings{});
    EXPECT_EQ(load_settings(path), saved);
    EXPECT_EQ(current_settings(), saved);

    { std::ofstream(path, std::ios::binary | std::ios::trunc) << "theme=light\n\xFF\n"; }
    Settings light;
    light.theme = Theme::Light;
    EXPECT_EQ(load_settings(path), light);  // the damaged line is skipped, the rest kept

    // A megabyte of zeros behind the line is one line too long to be a setting: that line goes.
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << "theme=light\n"; }
    korvel_test::extend_file(path, 1u << 20);
    EXPECT_EQ(load_settings(path), light);

    korvel_test::TargetLogCapture log("drelvane::settings");
    save_settings(saved, dir_);  // a folder cannot be replaced by a file
    EXPECT_TRUE(log.contains("Failed to save settings: ")) << testing::PrintToString(log.lines());
    EXPECT_EQ(current_settings(), saved);  // stored all the same
}

// A file that cannot be read for a moment (an editor or a sync tool saving by delete and
// create, a folder in its place) or is still empty changes nothing: neither the stored settings
// nor, through the next change, the file once it is back.
TEST_F(StoredSettings, AFileThatCannotBeReadKeepsTheStoredSettings) {
    const fs::path path = dir_ / "settings.txt";
    Settings mine;
    mine.theme = Theme::Light;
    mine.motion = 0.5f;
    save_settings(mine, path);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"missing", [&] { fs::remove(path); }},
        {"created, not yet written", [&] { std::ofstream(path, std::ios::trunc).flush(); }},
        {"a folder in its place",
         [&] {
             fs::remove(path);
             fs::create_directories(path / "inside");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        EXPECT_EQ(load_settings(path), mine);
        EXPECT_EQ(current_settings(), mine);
        fs::remove_all(path);
        const Settings changed =
            save_settings_change([](Settings& s) { s.battery_saver = true; }, path);
        Settings expected = mine;
        expected.battery_saver = true;
        EXPECT_EQ(changed, expected);
        EXPECT_EQ(read(path), format_settings(expected));
        save_settings(mine, path);
    }
}

// A line no setting can be (a stray paste, a file that ran on) costs that line only: the lines
// around it still count, the user is told which file it was, and the next save keeps what was
// read instead of writing the defaults over it.
TEST_F(StoredSettings, AnOverlongLineCostsOnlyThatLine) {
    const std::string kept = "theme=light\nmotion=0.50\nframe_rate=30\n";
    const std::string paste(70000, 'x');
    const struct {
        const char* name;
        std::string text;
        std::uintmax_t extend_to;  // 0: as written
        const char* warning;
    } cases[] = {
        {"long line between", "theme=light\nmotion=0.50\n" + paste + "\nframe_rate=30\n", 0,
         "Ignored 1 line of "},
        {"long setting first", "theme=" + paste + "\n" + kept, 0, "(line 1)"},
        {"long line last, no line feed", kept + "motion=" + paste, 0, "(line 4)"},
        {"two long lines, CRLF",
         "\r\n" + paste + "\r\ntheme=light\r\nmotion=0.50\r\n" + paste + "\r\nframe_rate=30\r\n", 0,
         "Ignored 2 lines of "},
        {"100 MB file", kept, 100u << 20, "Read only the first "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / "settings.txt";
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text; }
        if (c.extend_to != 0) {
            korvel_test::extend_file(path, c.extend_to);
        }
        Settings expected;
        expected.theme = Theme::Light;
        expected.motion = 0.5f;
        expected.frame_rate = FrameRate::Thirty;
        {
            korvel_test::TargetLogCapture log("drelvane::settings");
            EXPECT_EQ(load_settings(path), expected);
            const auto lines = log.lines();
            ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
            EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(core::platform::path_to_utf8(path)), std::string::npos)
                << lines[0];
        }

        // One click in Settings.
        Settings clicked = current_settings();
        clicked.battery_saver = true;
        save_settings(clicked, path);
        expected.battery_saver = true;
        EXPECT_EQ(read(path), format_settings(expected));
    }
}

// One change is made to the file as it reads at that moment, so the keys another writer set
// since the last read stay; with no file to read it goes on from what this process holds.
TEST_F(StoredSettings, AChangeGoesOnTopOfTheFileAsItReadsNow) {
    const fs::path path = dir_ / "settings.txt";
    Settings held;
    held.theme = Theme::Light;
    held.unlock_animation = false;
    const struct {
        const char* name;
        const char* file;  // nullptr: no file
        Settings expected;
    } cases[] = {
        {"changed behind", "theme=dark\nmotion=0.50\nframe_rate=60\nbattery_saver=on\n",
         [] {
             Settings s;
             s.motion = 0.5f;
             s.frame_rate = FrameRate::Sixty;
             s.battery_saver = true;
             s.auto_cycle = AutoCycle::OneHour;
             return s;
         }()},
        {"hand edit, CRLF and a damaged line", "motion = 0.25\r\n\xFF\r\ntouch_animation=off\r\n",
         [] {
             Settings s;
             s.motion = 0.25f;
             s.touch_animation = false;
             s.auto_cycle = AutoCycle::OneHour;
             return s;
         }()},
        {"no file", nullptr,
         [&] {
             Settings s = held;
             s.auto_cycle = AutoCycle::OneHour;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_settings(held);  // what this process read earlier
        fs::remove(path);
        if (c.file != nullptr) {
            std::ofstream(path, std::ios::binary) << c.file;
        }
        const Settings saved =
            save_settings_change([](Settings& s) { s.auto_cycle = AutoCycle::OneHour; }, path);
        EXPECT_EQ(saved, c.expected);
        EXPECT_EQ(current_settings(), c.expected);
        EXPECT_EQ(read(path), format_settings(c.expected));
        EXPECT_EQ(core::engine::time_scale(), c.expected.motion);
    }
}

#ifndef _WIN32
// Settings kept in a dotfiles repository and linked into the data directory stay linked: the
// save goes to the file the link names.
TEST_F(StoredSettings, ALinkedFileStaysLinked) {
    fs::create_directories(dir_ / "dotfiles");
    fs::create_directories(dir_ / "data");
    std::ofstream(dir_ / "dotfiles" / "settings.txt") << "theme=system\n";
    const fs::path path = dir_ / "data" / "settings.txt";
    fs::create_symlink(dir_ / "dotfiles" / "settings.txt", path);
    EXPECT_EQ(load_settings(path).theme, Theme::System);

    Settings saved;
    saved.theme = Theme::Light;
    save_settings(saved, path);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(read(dir_ / "dotfiles" / "settings.txt"), format_settings(saved));

    // A link to a device never ends when read: the settings stay, and no save replaces it.
    fs::remove(path);
    fs::create_symlink("/dev/zero", path);
    EXPECT_EQ(load_settings(path), saved);
    korvel_test::TargetLogCapture log("drelvane::settings");
    save_settings(saved, path);
    EXPECT_TRUE(log.contains("Failed to save settings: ")) << testing::PrintToString(log.lines());
    EXPECT_EQ(fs::read_symlink(path), "/dev/zero");
}
#endif

}  // namespace
}  // namespace drelvane
