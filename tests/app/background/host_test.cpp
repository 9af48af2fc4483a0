/*
 * Checks three pieces of the background host without opening a real window: the log file name made
 * from an output's name, the watch that reports file changes, and the messages that attaching a
 * window sends to the main thread. The watch runs on a thread of its own and reports through an
 * atomic counter, which the test polls. The attach cases read the queued messages back from a hub,
 * where their order matters as much as their content.
 */
#include "background/host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "background/config_watch.h"
#include "background/host_attach.h"
#include "background/raw_window.h"
#include "engine/engine_settings.h"
#include "platform/io.h"
#include "platform/thread.h"
#include "settings.h"
#include "support/main_thread_hub.h"
#include "support/scratch_dir.h"

namespace drelvane::background {
namespace {

using namespace std::chrono_literals;
namespace msg = core::engine::msg;

TEST(HostLogFileName, TheOutputWithEverythingButLettersAndDigitsReplaced) {
    // No output and an empty one differ: only the empty one keeps the underscore. In "HDMI-1
    // (left)" the space and the bracket each give one, hence two in a row. The literal with \xAF
    // is split because the hex escape would otherwise take in the 2.
    const struct {
        std::optional<std::string> output;
        const char* file;
    } cases[] = {
        {std::nullopt, "background.txt"},
        {"DISPLAY1", "background_DISPLAY1.txt"},
        {"A:B", "background_A_B.txt"},
        {"HDMI-1 (left)", "background_HDMI_1__left_.txt"},
        {"Écran\xE2\x80\xAF"
         "2",
         "background__cran_2.txt"},  // one underscore a character
        {"", "background_.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_log_file_name(c.output), c.file);
    }
}

class ConfigWatchTest : public korvel_test::ScratchDirTest {
  protected:
    ConfigWatchTest() : ScratchDirTest("drelvane_config_watch_") {}
};

TEST_F(ConfigWatchTest, ANewStampAMissingFileAndANewFileEachCountAsAChange) {
    const auto config = dir_ / "config.txt";
    const auto settings = dir_ / "settings.txt";
    std::ofstream(config) << "plasma-ring";
    ConfigWatch watch({config, settings}, 20ms);
    std::atomic<int> changes{0};
    core::platform::Thread thread =
        core::platform::Thread::spawn("watch", [&] { watch.run([&] { ++changes; }); });
    // Waits at most 500 x 5 ms, about 2.5 s, and returns the count reached, so a missed change
    // fails the comparison rather than hanging.
    const auto wait_changes = [&](int expected) {
        for (int i = 0; i < 500 && changes.load() < expected; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return changes.load();
    };
    // Three times the 20 ms given to the watch; the settings file, absent so far, must not count
    // as a change.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(changes.load(), 0);  // nothing changed
    // Moves only the stamp, by a whole second, so that even coarse file times show it.
    std::filesystem::last_write_time(config, std::filesystem::last_write_time(config) + 1s);
    EXPECT_EQ(wait_changes(1), 1);
    std::filesystem::remove(config);
    EXPECT_EQ(wait_changes(2), 2);
    std::ofstream(settings) << "motion=1";
    EXPECT_EQ(wait_changes(3), 3);
    // The join would wait forever if run() had not been told to end.
    watch.stop();
    thread.join();
}

class HostAttach : public testing::Test {
  protected:
    void SetUp() override { core::platform::init_exe_path(); }
    // Settings and divider outlive a test, so both go back to their defaults.
    void TearDown() override {
        store_settings(Settings{});
        core::engine::set_resolution_divider(1.0f);
    }
};

TEST_F(HostAttach, InitResizeAndExecuteWithNoResizeForAnEmptySize) {
    // Two different handles, so that a swap of window and display would show.
    const auto window = std::make_shared<const RawWindow>(7, 9);
    const struct {
        std::uint32_t width;
        std::uint32_t height;
        bool resize;
    } cases[] = {{1920, 1080, true}, {0, 1080, false}, {1920, 0, false}};
    // The order is Init, Resize, Execute; a zero width or height drops the middle one, leaving
    // two.
    for (const auto& c : cases) {
        korvel_test::MainThreadHub hub;
        attach_host_window(hub.hub(), window, c.width, c.height, 1.5f);
        const auto sent = hub.take();
        ASSERT_EQ(sent.size(), c.resize ? 3u : 2u);
        const auto* init = std::get_if<msg::Init>(&sent.front().value);
        ASSERT_NE(init, nullptr);
        EXPECT_EQ(init->window_source->window_handle(), 7u);
        EXPECT_EQ(init->window_source->display_handle(), 9u);
        EXPECT_TRUE(sent.back().is<msg::Execute>());
        if (c.resize) {
            const auto* resize = std::get_if<msg::Resize>(&sent[1].value);
            ASSERT_NE(resize, nullptr);
            EXPECT_EQ(resize->width, 1920.0f);
            EXPECT_EQ(resize->height, 1080.0f);
            EXPECT_FLOAT_EQ(resize->aspect, 1920.0f / 1080.0f);
            EXPECT_EQ(resize->scale_factor, 1.5f);
            EXPECT_EQ(resize->rotation, 0.0f);
        }
    }
}

}  // namespace
}  // namespace drelvane::background
