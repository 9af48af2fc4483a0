#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "platform/monitors.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The one-shot commands of the desktop host, run as the built program.
class BackgroundCommandsE2e : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("drelvane_background_e2e_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data");
    }
    void TearDown() override { fs::remove_all(dir_); }

    struct Ran {
        std::optional<int> exit_code;
        std::string output;
    };
    Ran run(std::vector<std::string> args) {
        const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
        const fs::path output = dir_ / "output.txt";
        Ran ran;
        {
            korvel_test::Drelvane program(exe, dir_ / "data", output, std::move(args),
                                          {"XDG_CONFIG_HOME=" + (dir_ / "config").string()});
            EXPECT_TRUE(program.started());
            ran.exit_code = program.wait_exit(30s);
        }
        ran.output = korvel_test::read_all(output);
        return ran;
    }
    fs::path autostart_entry() const {
        return dir_ / "config" / "autostart" / "KorvelDrelvane.desktop";
    }

    fs::path dir_;
};

TEST_F(BackgroundCommandsE2e, AnUnknownWordPrintsTheUsageAndEndsWithTwo) {
    const Ran ran = run({"--background", "--screenshot"});
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.output,
              "Unknown background argument: --screenshot\n"
              "Usage: drelvane --background [--output NAME | list | stop]\n");
}

TEST_F(BackgroundCommandsE2e, StopWithNothingRunningStillRemovesTheAutostartEntry) {
    fs::create_directories(autostart_entry().parent_path());
    korvel_test::write_all(autostart_entry(), "[Desktop Entry]\n");
    const Ran ran = run({"--background", "stop"});
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_EQ(ran.output, "No desktop background is running\n");
    EXPECT_FALSE(fs::exists(autostart_entry()));
}

TEST_F(BackgroundCommandsE2e, StopLeavesAnUnrelatedLiveProcessAndItsStaleFileAlone) {
    // This test's own process is alive but holds no supervisor's lock.
    const std::string pid = std::to_string(getpid());
    korvel_test::write_all(dir_ / "data" / "background.pid", pid);
    const Ran ran = run({"--background", "stop"});
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_EQ(ran.output, "No desktop background is running\n");
    EXPECT_EQ(korvel_test::read_all(dir_ / "data" / "background.pid"), pid);
}

TEST_F(BackgroundCommandsE2e, ListPrintsTheMonitorNamesPrimaryFirst) {
    const auto monitors = core::platform::list_monitors();
    ASSERT_FALSE(monitors.empty()) << "the tests run on an X display";
    std::string expected;
    for (const auto& monitor : monitors) {
        expected += monitor.name + "\n";
    }
    const Ran ran = run({"--background", "list", "--ignored"});
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_EQ(ran.output, expected);
}

}  // namespace
