/*
 * Feeds hand-made engine messages to the desktop app's handler and checks what it leaves in its
 * picker state, the scene registry, the stored settings and the files of a temporary data
 * directory. Most cases share a fixture whose clock is a plain variable, so long periods pass by
 * adding to it and no test sleeps. A typical case writes its files, calls start, then alternates
 * between moving the clock and sending messages. The last test needs no engine: it asks which
 * action a clicked node id stands for, given a picker state.
 */
#include "app_event_handler.h"

#include "base/ui_manager.h"
#include "config_scene.h"
#include "engine/engine.h"
#include "engine/engine_settings.h"
#include "engine/scene.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/io.h"
#include "platform/process.h"
#include "platform/window_event.h"
#include "scenes/scene_spawn.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace drelvane {
namespace {

namespace fs = std::filesystem;
namespace msg = core::engine::msg;
using core::engine::Engine;
using std::chrono::seconds;

// A desktop-host child's handler on an engine that is not running, with a clock the test
// moves. The data directory is settled once per process: CTest gives each test its own, and a
// run of the whole binary that settled it elsewhere skips these.
class AppEventHandlerTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's files.
        // Later tests of one process get the same path again, so they still pass the comparison
        // below. The variable has to be set before data_dir is first called.
        dir_ = core::platform::temp_dir() /
               ("korvel_app_handler_" + std::to_string(core::platform::process_id()));
        fs::create_directories(dir_);
        core::platform::set_env_var("KORVEL_DATA_DIR", dir_.string());
        if (core::platform::data_dir() != dir_) {
            GTEST_SKIP() << "the data directory was settled before this test";
        }
        // Tests in one process share the directory and the stored settings, so each begins without
        // files and with default settings.
        fs::remove(dir_ / "config.txt");
        fs::remove(dir_ / "settings.txt");
        store_settings(Settings{});
        // Reads now_ at every call, so adding to now_ moves the handler's clock at once.
        handler_.now = [this] { return now_; };
        handler_.service = true;
        handler_.startup_done = true;
    }
    // Runs after a skipped SetUp as well. The error_code overload keeps a failed removal from
    // throwing out of the teardown.
    void TearDown() override {
        store_settings(Settings{});
        core::platform::unset_env_var("KORVEL_DATA_DIR");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the next message makes the handler read it.
    void write(const char* name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // A missing file reads as an empty string, so a comparison with the expected text fails
    // instead of throwing.
    std::string read(const char* name) {
        std::ostringstream text;
        text << std::ifstream(dir_ / name, std::ios::binary).rdbuf();
        return text.str();
    }
    // What run_app does for a child before the engine runs.
    void start(SceneKind kind) {
        // The scene goes into the engine's registry, which lets a test see by its id whether the
        // handler released it.
        handler_.picker.current_scene = spawn_scene(engine_, kind);
        handler_.scene_kind = kind;
        handler_.auto_cycle_started = handler_.auto_cycle_checked = now_;
    }
    // Calls the handler directly, with no engine loop in between, so its effect can be checked on
    // the next line.
    void send(core::engine::EngineMessage message) {
        handler_.on_message(std::move(message), engine_);
    }
    bool registered(std::uint64_t scene) { return engine_.scenes->read()->find(scene) != nullptr; }

    fs::path dir_;
    Engine engine_ = Engine::new_service({});
    AppEventHandler handler_;
    SteadyClock::time_point now_{};
};

TEST_F(AppEventHandlerTest, ConfigChangeSwitchesOnceAndReleasesTheOldScene) {
    start(SceneKind::PlasmaRing);
    const std::uint64_t first = handler_.picker.current_scene;
    send(msg::Execute{});
    EXPECT_EQ(handler_.picker.current_scene, first) << "no config.txt: PlasmaRing stays";

    // Scene names match in any of the spellings used here: capitals now, "love" and "PlasmaRing"
    // in later tests.
    write("config.txt", "FIRE");
    now_ += seconds(5);
    send(msg::Execute{});
    const std::uint64_t second = handler_.picker.current_scene;
    EXPECT_NE(second, first);
    EXPECT_EQ(handler_.scene_kind, SceneKind::Fire);
    EXPECT_EQ(handler_.picker.preview_kind, SceneKind::Fire);
    EXPECT_FALSE(registered(first));
    EXPECT_TRUE(registered(second));

    // Ids are compared because a needless respawn of Fire would keep the kind and show only as a
    // new id.
    send(msg::Execute{});  // the same file again
    EXPECT_EQ(handler_.picker.current_scene, second);
}

TEST_F(AppEventHandlerTest, AutoCycleMovesOnInPickerOrderAfterItsPeriod) {
    write("settings.txt", "auto_cycle=15m\n");
    write("config.txt", "Korvel");
    start(SceneKind::Korvel);
    send(msg::Execute{});  // takes the period from the settings and starts its clock
    ASSERT_EQ(handler_.auto_cycle_period, seconds(900));
    const std::uint64_t first = handler_.picker.current_scene;

    now_ += seconds(899);
    send(msg::Tick{});
    EXPECT_EQ(handler_.picker.current_scene, first);

    // Exactly 900 s after the start and 1 s after the last check: both limits count as reached
    // when they are equal.
    now_ += seconds(1);
    send(msg::Tick{});
    EXPECT_EQ(handler_.scene_kind, SceneKind::PlasmaRing) << "after the last, the first";
    // The file follows the switch, so a later Execute that reads it finds the scene already shown
    // and does not go back to Korvel.
    EXPECT_EQ(read("config.txt"), "PlasmaRing");
    EXPECT_FALSE(registered(first));
    EXPECT_EQ(handler_.auto_cycle_started, now_);

    // Checked at most once a second, and the cycle starts over.
    now_ += seconds(900) - std::chrono::milliseconds(500);
    // The cycle restarted at 900 s and the clock is at 1799.5 s, so 899.5 s have passed, half a
    // second too few.
    send(msg::Tick{});
    EXPECT_EQ(handler_.scene_kind, SceneKind::PlasmaRing);
    // Now 900.5 s into the cycle and a full second after the last check, so both limits are met.
    // Half a second more would have completed the period but not allowed a check.
    now_ += seconds(1);
    send(msg::Tick{});
    EXPECT_EQ(handler_.scene_kind, next_in_picker_order(SceneKind::PlasmaRing));
}

TEST_F(AppEventHandlerTest, OnlyAChangedPeriodRestartsTheCycle) {
    write("config.txt", "love");
    start(SceneKind::Love);
    struct Step {
        const char* setting;
        std::optional<seconds> period;
        bool restarts;
    };
    // The rows run in order on one handler, and each expects a result relative to the row before,
    // so they cannot be reordered freely.
    const Step steps[] = {
        {"1h", seconds(3600), true},   // a first period
        {"1h", seconds(3600), false},  // the same again
        {"6h", seconds(21600), true},  // another
        {"off", std::nullopt, true},   // switched off
        {"off", std::nullopt, false},  // still off
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.setting);
        write("settings.txt", std::string("auto_cycle=") + s.setting + "\n");
        // Taken before the clock moves, so a restart always differs from no restart. The first row
        // restarts at 10 s; the second runs at 20 s and must still find 10 s.
        const SteadyClock::time_point before = handler_.auto_cycle_started;
        now_ += seconds(10);
        send(msg::Execute{});
        EXPECT_EQ(handler_.auto_cycle_period, s.period);
        EXPECT_EQ(handler_.auto_cycle_started, s.restarts ? now_ : before);
    }
}

// The host reads the settings on every Execute its watcher sends; a file that is gone for a
// moment (saved by delete and create, a folder in its place) keeps what the host runs with.
TEST_F(AppEventHandlerTest, ASettingsFileThatCannotBeReadKeepsTheSettings) {
    write("settings.txt", "auto_cycle=1h\nmotion=0.50\n");
    write("config.txt", "love");
    start(SceneKind::Love);
    send(msg::Execute{});
    const Settings read = current_settings();
    ASSERT_EQ(read.auto_cycle, AutoCycle::OneHour);
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "missing");
        fs::remove(dir_ / "settings.txt");
        if (folder) {
            // The inner folder makes this a directory with content, which the plain fs::remove
            // could not delete; hence remove_all at the end of the pass. On the first pass that
            // call finds nothing, which is no error.
            fs::create_directories(dir_ / "settings.txt" / "inside");
        }
        const SteadyClock::time_point started = handler_.auto_cycle_started;
        now_ += seconds(10);
        send(msg::Execute{});
        EXPECT_EQ(current_settings(), read);
        EXPECT_EQ(handler_.auto_cycle_period, seconds(3600));
        EXPECT_EQ(handler_.auto_cycle_started, started);
        // The motion value of the file has reached the engine's time scale. 0.5 is exact in
        // binary, so plain equality is enough.
        EXPECT_EQ(core::engine::time_scale(), 0.5f);
        fs::remove_all(dir_ / "settings.txt");
    }
}

TEST_F(AppEventHandlerTest, StartupLogoHidesAfterTenFramesAndAPause) {
    handler_.service = false;
    handler_.startup_done = false;
    {
        // The inner block ends the write access to registry and scene before any message is sent,
        // since logo_visible and the handler need the same objects.
        auto registry = engine_.scenes->write();
        handler_.page_scene = register_scene_with_camera(*registry, app_scene_camera());
        auto scene = registry->find(handler_.page_scene)->write();
        core::base::UiManager& ui = core::base::ui_manager(*scene);
        // The third id is meant to match no node: hiding the logo has to get past a node that does
        // not exist.
        handler_.logo_nodes = {ui.spawn_node(std::nullopt), ui.spawn_node(std::nullopt), 999999};
    }
    handler_.picker.current_scene = handler_.picker.picker_scene = handler_.page_scene;
    // Opens the registry and the scene anew on each call and lets go of them on return, so nothing
    // stays held while a message is handled.
    const auto logo_visible = [&] {
        auto registry = engine_.scenes->read();
        auto scene = registry->find(handler_.page_scene)->read();
        return core::base::find_ui_manager(*scene)->nodes.at(handler_.logo_nodes[0]).visible;
    };
    for (int i = 0; i < 9; ++i) {
        send(msg::FramePresented{});
    }
    now_ += seconds(5);
    send(msg::Tick{});
    EXPECT_TRUE(logo_visible()) << "nine frames are not enough";

    // The tenth frame arrives at 5 s and the pause counts from there: still visible at 6.2 s,
    // hidden at 6.201 s. The time before it does not count.
    send(msg::FramePresented{});
    now_ += std::chrono::milliseconds(1200);
    send(msg::Tick{});
    EXPECT_TRUE(logo_visible()) << "1.2 s after the tenth frame is not yet more than 1.2 s";
    now_ += std::chrono::milliseconds(1);
    send(msg::Tick{});
    EXPECT_FALSE(logo_visible());
    EXPECT_TRUE(handler_.startup_done);
}

// Takes the physical and the logical key apart, so a test can send a key that only one of the two
// identifies.
core::engine::EngineMessage key(core::platform::Key physical, core::platform::Key logical,
                                bool pressed) {
    core::platform::WindowEvent::Keyboard k;
    k.physical_key = physical;
    k.logical_key = logical;
    k.pressed = pressed;
    return msg::WindowEvent{
        std::make_shared<const core::platform::WindowEvent>(core::platform::WindowEvent{k})};
}

TEST_F(AppEventHandlerTest, BackKeysLeaveThePreviewAndCloseTheSettingsOnRelease) {
    using core::platform::Key;
    handler_.service = false;
    // The ids 7 and 8 are made up and no scene is registered under them; leaving a preview only
    // has to change the picker state.
    handler_.page_scene = handler_.picker.picker_scene = 7;
    handler_.picker.current_scene = 8;  // a preview page
    handler_.picker.preview_kind = SceneKind::Love;
    handler_.picker.apply_button = 20;

    send(key(Key::Escape, Key::Escape, true));
    EXPECT_EQ(handler_.picker.current_scene, 8u) << "a press does nothing";
    send(key(Key::Escape, Key::Escape, false));
    EXPECT_EQ(handler_.picker.current_scene, 7u);
    EXPECT_FALSE(handler_.picker.preview_kind.has_value());
    EXPECT_FALSE(handler_.picker.apply_button.has_value());

    handler_.picker.settings_open = true;
    // The physical key is unknown here, so only the logical one can tell that this is a back key.
    // It closes the settings and leaves the page as it is.
    send(key(Key::Unknown, Key::BrowserBack, false));
    EXPECT_FALSE(handler_.picker.settings_open);
    EXPECT_EQ(handler_.picker.current_scene, 7u);
}

// Takes one state through the picker page, the open settings and a preview page. The same node id
// can mean something else on each, so the order of the changes matters.
TEST(PickerActionTest, ClicksMeanWhatTheCurrentPageMakesOfThem) {
    PickerState state = PickerState::create(7, false);
    state.settings_button = 30;
    state.slider_areas = {40};
    state.settings_nodes = {41};
    const std::unordered_map<std::uint64_t, SceneKind> tiles = {{50, SceneKind::Tiles}};
    using Code = PickerActionCode;

    EXPECT_EQ(picker_action_at(state, 30, tiles), PickerAction{Code::OpenSettings});
    EXPECT_EQ(picker_action_at(state, 50, tiles),
              (PickerAction{Code::OpenPreview, scene_id(SceneKind::Tiles)}));
    EXPECT_EQ(picker_action_at(state, 51, tiles), PickerAction{});

    state.settings_open = true;
    // Clicks on the panel's own nodes and sliders give no action. Any other node tried here closes
    // the panel, even tile 50, which therefore does not open its preview.
    EXPECT_EQ(picker_action_at(state, 40, tiles), PickerAction{});
    EXPECT_EQ(picker_action_at(state, 41, tiles), PickerAction{});
    EXPECT_EQ(picker_action_at(state, 50, tiles), PickerAction{Code::CloseSettings});

    state.settings_open = false;
    // A current scene other than the picker's 7 makes this a preview page.
    state.current_scene = 8;
    state.back_button = 60;
    state.apply_button = 61;
    EXPECT_EQ(picker_action_at(state, 60, tiles), PickerAction{Code::BackToPicker});
    EXPECT_EQ(picker_action_at(state, 61, tiles), PickerAction{Code::BackToPicker})
        << "nothing previewed";
    state.preview_kind = SceneKind::Warp;
    EXPECT_EQ(picker_action_at(state, 61, tiles),
              (PickerAction{Code::ApplyScene, scene_id(SceneKind::Warp), 1}));
    state.capture = true;
    // Capture changes only the last value, from 1 to 0; the code and the scene id stay the same.
    EXPECT_EQ(picker_action_at(state, 61, tiles),
              (PickerAction{Code::ApplyScene, scene_id(SceneKind::Warp), 0}));
    EXPECT_EQ(picker_action_at(state, 50, tiles), PickerAction{}) << "tiles are not on the page";
}

}  // namespace
}  // namespace drelvane
