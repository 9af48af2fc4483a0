// Runs of the built drelvane where the desktop cannot serve it: no display, a display with no
// server behind it, no Vulkan driver, and an X server that goes away while the picker runs.
// Each ends soon, by itself, with a failure status and a message that names the cause.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/display_without_server.h"
#include "support/drelvane_process.h"
#include "support/eventually.h"
#include "support/private_x_server.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

class UnusableDesktopE2e : public korvel_test::ScratchDirTest {
  protected:
    UnusableDesktopE2e() : ScratchDirTest("drelvane_unusable_desktop_e2e_") {}

    void SetUp() override {
        ScratchDirTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        }
        ASSERT_TRUE(fs::exists(kExe)) << kExe;
    }

    fs::path run_dir(const std::string& name) const {
        const fs::path dir = dir_ / name;
        fs::create_directories(dir);
        return dir;
    }
};

TEST_F(UnusableDesktopE2e, WithNoDisplayOrNoVulkanEachRoleEndsAtOnceWithAFailureAndSaysWhy) {
    // Reserved for the whole test: a server that another test starts meanwhile must not take it.
    const korvel_test::DisplayWithoutServer without_server;
    const std::string dead = without_server.display();
    ASSERT_FALSE(dead.empty());
    const std::vector<std::string> no_display = {"DISPLAY"};
    const std::vector<std::string> dead_display = {"DISPLAY=" + dead};
    const std::vector<std::string> no_vulkan = {"VK_ICD_FILENAMES=/nonexistent/icd.json",
                                                "VK_DRIVER_FILES=/nonexistent/icd.json"};
    const std::vector<std::string> screenshot = {
        "--screenshot",        "--only", "aurora",      "--screenshot-size", "320x180",
        "--screenshot-warmup", "0",      "--output-dir"};
    const std::vector<std::string> child = {"--background", "--child", "--output", "screen"};
    const std::string no_device = "no usable Vulkan device was found";
    const struct {
        const char* name;
        std::vector<std::string> args;  // a trailing --output-dir gets the run's folder
        std::vector<std::string> env;
        std::string says;
    } cases[] = {
        {"picker, no DISPLAY", {}, no_display, "cannot open the X display: DISPLAY is not set"},
        {"picker, DISPLAY without a server",
         {},
         dead_display,
         "cannot open the X display \"" + dead + "\""},
        {"picker, no Vulkan driver", {}, no_vulkan, no_device},
        {"screenshots, no DISPLAY", screenshot, no_display,
         "cannot open the X display: DISPLAY is not set"},
        {"screenshots, DISPLAY without a server", screenshot, dead_display,
         "cannot open the X display \"" + dead + "\""},
        {"screenshots, no Vulkan driver", screenshot, no_vulkan, no_device},
        {"host child, no Vulkan driver", child, no_vulkan, no_device},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = run_dir(std::to_string(&c - cases));
        std::vector<std::string> args = c.args;
        if (!args.empty() && args.back() == "--output-dir") {
            args.push_back((data / "out").string());
        }
        fs::path exe = kExe;
        if (args == child) {
            // A host child ends when its input does; here it has one that stays open.
            args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" < <(sleep 10)", kExe.string()});
            exe = "/bin/bash";
        }
        std::vector<std::string> env = c.env;
        env.push_back("KORVEL_HEADLESS=1");
        const auto started = Clock::now();
        korvel_test::Drelvane program(exe, data, data / "output.txt", args, env);
        ASSERT_TRUE(program.started());
        const std::optional<int> code = program.wait_exit(10s);
        const auto took = Clock::now() - started;
        const std::string output = read(data / "output.txt");
        if (!code) {
            ADD_FAILURE() << "still running, or killed by a signal\n" << output;
            continue;
        }
        EXPECT_NE(*code, 0) << output;
        EXPECT_LT(took, 10s);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

// A display reserved as without a server stays so while another test starts its own: Xvfb's
// -displayfd takes the lowest free number, which a display only freed would be.
TEST_F(UnusableDesktopE2e, ADisplayWithoutServerIsNotTakenByAServerStartedMeanwhile) {
    const korvel_test::DisplayWithoutServer without_server;
    ASSERT_FALSE(without_server.display().empty());
    const korvel_test::PrivateXServer meanwhile;
    ASSERT_FALSE(meanwhile.display().empty());
    EXPECT_NE(meanwhile.display(), without_server.display());
    const fs::path data = run_dir("reserved");
    korvel_test::Drelvane program(kExe, data, data / "output.txt", {},
                                  {"DISPLAY=" + without_server.display(), "KORVEL_HEADLESS=1"});
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.wait_exit(10s), 1) << program.how_it_ended();
    EXPECT_NE(read(data / "output.txt")
                  .find("cannot open the X display \"" + without_server.display() + "\""),
              std::string::npos)
        << read(data / "output.txt");
}

// The X server goes away under the picker: the engine ends as after any failure, its threads
// joined, the settings file as it was, and the reason in the log.
TEST_F(UnusableDesktopE2e, ThePickerWhoseXServerGoesAwayShutsDownAndFails) {
    const fs::path data = run_dir("lost");
    const std::string settings = "theme=light\nmotion=0.50\nframe_rate=30\n";
    {
        std::ofstream out(data / "settings.txt", std::ios::binary);
        out << settings;
    }
    std::optional<korvel_test::PrivateXServer> server;
    server.emplace();
    ASSERT_FALSE(server->display().empty());
    korvel_test::Drelvane program(kExe, data, data / "output.txt", {},
                                  {"DISPLAY=" + server->display(), "KORVEL_HEADLESS=1"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(korvel_test::eventually(
        [&] { return read(data / "log.txt").find("FPS: ") != std::string::npos; }, 120s, 20ms))
        << read(data / "log.txt");
    server.reset();  // kills the X server

    const std::optional<int> code = program.wait_exit(10s);
    const std::string output = read(data / "output.txt");
    ASSERT_TRUE(code.has_value()) << "still running, or killed by a signal\n" << output;
    EXPECT_EQ(*code, 1) << output;
    const std::string log = read(data / "log.txt");
    EXPECT_NE(log.find("display connection lost"), std::string::npos) << log;
    EXPECT_NE(log.find("Render thread joined."), std::string::npos) << log;
    EXPECT_NE(log.find("Update thread joined."), std::string::npos) << log;
    EXPECT_EQ(read(data / "settings.txt").substr(0, settings.size()), settings);
}

}  // namespace
