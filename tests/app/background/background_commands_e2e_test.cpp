/*
 * Runs the built program with the background commands that end by themselves and checks the exit
 * code, the printed text and the files left behind. Each test has its own folder holding the data
 * directory, the configuration directory and the captured output. The run helper starts the
 * program there, waits for its exit and returns code and text, so the tests compare plain values.
 * Several cases make sure that a refused start leaves no trace: no id file, no login entry, no
 * child's log.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/monitors.h"
#include "support/display_without_server.h"
#include "support/drelvane_process.h"
#include "support/drelvane_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The one-shot commands of the desktop host, run as the built program.
class BackgroundCommandsE2e : public testing::Test {
  protected:
    // Process id and test name together make the folder unique. It is emptied first, because an
    // earlier process with the same id may have left one behind.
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
    // The exit code stays empty if the program has not ended in time, so a comparison with a
    // number then fails.
    Ran run(std::vector<std::string> args, std::vector<std::string> env = {}) {
        const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
        const fs::path output = dir_ / "output.txt";
        Ran ran;
        {
            // Keeps the login entry inside the test's folder; otherwise stop would remove the
            // entry of the user who runs the tests.
            env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
            korvel_test::Drelvane program(exe, dir_ / "data", output, std::move(args),
                                          std::move(env));
            EXPECT_TRUE(program.started());
            ran.exit_code = program.wait_exit(30s);
        }
        // Read after the block has destroyed the process object, so the program is finished with
        // the file.
        ran.output = korvel_test::read_all(output);
        return ran;
    }
    fs::path autostart_entry() const {
        return dir_ / "config" / "autostart" / "KorvelDrelvane.desktop";
    }

    std::string supervisor_log() const {
        return korvel_test::read_all(dir_ / "data" / "background_supervisor.txt");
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

// The entry has to go even though there is no supervisor to stop, or the background would come
// back at the next login.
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
    // The id file is left as it was, too: stop does not clean up a record whose process it did not
    // stop.
    EXPECT_EQ(korvel_test::read_all(dir_ / "data" / "background.pid"), pid);
}

TEST_F(BackgroundCommandsE2e, ListPrintsTheMonitorNamesPrimaryFirst) {
    const auto monitors = core::platform::list_monitors();
    ASSERT_FALSE(monitors.empty()) << "the tests run on an X display";
    // Built from the same library call in this process, so the test holds for whatever monitors
    // the display has. The extra word after list must not change the result.
    std::string expected;
    for (const auto& monitor : monitors) {
        expected += monitor.name + "\n";
    }
    const Ran ran = run({"--background", "list", "--ignored"});
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_EQ(ran.output, expected);
}

// Without a display nothing could ever be drawn: both commands say so and end at once, and
// the supervisor starts no child (none for an unnamed output either) nor a login entry.
TEST_F(BackgroundCommandsE2e, WithoutADisplayTheSupervisorAndListEndAtOnceWithOne) {
    // A number no other test's server can take while this one runs.
    const korvel_test::DisplayWithoutServer dead;
    ASSERT_FALSE(dead.display().empty());
    // One display name that no server answers, and one that is set but empty, which is reported as
    // not set.
    const struct {
        std::string display;
        std::string says;
    } cases[] = {
        {"DISPLAY=" + dead.display(), "cannot open the X display \"" + dead.display() + "\""},
        {"DISPLAY=", "cannot open the X display: DISPLAY is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        const auto before = std::chrono::steady_clock::now();
        const Ran supervised = run({"--background"}, {c.display});
        // Well below the 30 s that run waits, so a supervisor that keeps trying for a display
        // fails here even if it gives up later.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
        EXPECT_EQ(supervised.exit_code, 1);
        EXPECT_NE(supervised.output.find("Desktop background cannot start: " + c.says),
                  std::string::npos)
            << supervised.output;
        // The reason is also written to the supervisor's log, not just printed.
        EXPECT_NE(supervisor_log().find(c.says), std::string::npos);
        EXPECT_EQ(supervised.output.find("None"), std::string::npos);
        EXPECT_EQ(supervised.output.find("Supervising"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir_ / "data" / "background.pid"));
        EXPECT_FALSE(fs::exists(autostart_entry()));

        const Ran listed = run({"--background", "list"}, {c.display});
        EXPECT_EQ(listed.exit_code, 1);
        // The whole output is compared, so list may print nothing besides the reason.
        EXPECT_EQ(listed.output, "Cannot list the outputs: " + c.says + "\n");
    }
}

// A supervisor that stop and a second supervisor could not find must not run at all.
TEST_F(BackgroundCommandsE2e, ASupervisorThatCannotRecordItselfRefusesToRun) {
    // The id file's name taken by a folder; the data directory itself a plain file.
    fs::create_directories(dir_ / "data" / "background.pid");
    // A folder under that name cannot be opened for writing by any user, root included, which
    // permission bits would not guarantee.
    const Ran taken = run({"--background"});
    EXPECT_EQ(taken.exit_code, 1);
    EXPECT_NE(taken.output.find("Desktop background cannot start: cannot record it: "),
              std::string::npos)
        << taken.output;
    EXPECT_NE(supervisor_log().find("cannot record it: "), std::string::npos);
    EXPECT_EQ(taken.output.find("Supervising"), std::string::npos);
    EXPECT_FALSE(fs::exists(autostart_entry()));
    for (const auto& entry : fs::directory_iterator(dir_ / "data")) {
        // No child: a child's log would be background_{output}.txt.
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "background.pid" || name == "background_supervisor.txt") << name;
    }

    // Now the log has no place either, so only the printed text is checked. The captured output
    // lies beside the data directory, not in it, and still works.
    fs::remove_all(dir_ / "data");
    korvel_test::write_all(dir_ / "data", "not a folder");
    const Ran file = run({"--background"});
    EXPECT_EQ(file.exit_code, 1);
    EXPECT_NE(file.output.find("Desktop background cannot start: cannot record it: "),
              std::string::npos)
        << file.output;
    EXPECT_FALSE(fs::exists(autostart_entry()));
}

}  // namespace
