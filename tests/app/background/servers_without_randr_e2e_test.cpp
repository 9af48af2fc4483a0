// The desktop host on X servers that cannot name their monitors through RandR, as some VNC and
// remote-desktop servers are: the built drelvane's `list` and supervisor on an Xvfb of the
// test's own without the extension, with and without Xinerama (where it cannot draw, and says
// so), and on one whose RandR reports no monitor at all.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/run_program.h"
#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/private_x_server.h"
#include "support/x11_screenshot.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/eventually.h"
#include "support/x11_test_window.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

struct Server {
    const char* name;
    const char* layout;  // Xvfb's screens and extension switches
    const char* listed;  // what `list` prints
    // X leaves Present off on a Xinerama screen of several X screens, and Mesa's drivers
    // cannot show a frame without it: there the background says so and starts nothing.
    bool draws = true;
};

class ServerWithoutRandrE2e : public testing::TestWithParam<Server> {
  protected:
    ServerWithoutRandrE2e() : server_(GetParam().layout) {}

    void SetUp() override {
        ASSERT_FALSE(server_.display().empty());
        dir_ = fs::temp_directory_path() /
               ("drelvane_no_randr_e2e_" + std::to_string(getpid()) + "_" + GetParam().name);
        fs::remove_all(dir_);
        fs::create_directories(data());
        korvel_test::write_all(data() / "settings.txt", "motion=0.1\nrender_scale=0.25\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path data() const { return dir_ / "data"; }
    std::vector<std::string> env() const {
        return {"XDG_CONFIG_HOME=" + (dir_ / "config").string(), "KORVEL_HEADLESS=1",
                "DISPLAY=" + server_.display()};
    }
    std::string log(const std::string& name) const { return korvel_test::read_all(data() / name); }

    // The supervisor ends at once, saying why once, with no child started that would fail and
    // be restarted; a child started by hand says it too, and neither blames the connection.
    void expect_refusal() {
        const std::string why =
            "cannot draw on this X server: it joins its screens with Xinerama and so goes "
            "without the Present extension, which showing frames in a window needs";
        {
            korvel_test::Drelvane supervisor(kExe, data(), dir_ / "supervisor.out",
                                             {"--background"}, env());
            ASSERT_TRUE(supervisor.started());
            EXPECT_EQ(supervisor.wait_exit(30s), 1);
        }
        const std::string said = korvel_test::read_all(dir_ / "supervisor.out");
        EXPECT_NE(said.find("Desktop background cannot start: " + why + "\n"), std::string::npos)
            << said;
        const std::string supervisor_log = log("background_supervisor.txt");
        EXPECT_EQ(count(supervisor_log, why), 1u) << supervisor_log;
        EXPECT_EQ(supervisor_log.find("Failed to start"), std::string::npos) << supervisor_log;
        EXPECT_FALSE(fs::exists(data() / "background_XINERAMA_0.txt"));
        EXPECT_FALSE(fs::exists(data() / "background.pid"));

        {
            korvel_test::Drelvane child(kExe, data(), dir_ / "child.out",
                                        {"--background", "--child", "--output", "XINERAMA-0"},
                                        env());
            ASSERT_TRUE(child.started());
            EXPECT_EQ(child.wait_exit(30s), 1);
        }
        const std::string child_log = log("background_XINERAMA_0.txt");
        EXPECT_EQ(count(child_log, "Desktop background cannot draw: " + why), 1u) << child_log;
        EXPECT_EQ(child_log.find("connection lost"), std::string::npos) << child_log;
        EXPECT_EQ(child_log.find("SURFACE_LOST"), std::string::npos) << child_log;
    }
    static std::size_t count(const std::string& text, const std::string& needle) {
        std::size_t n = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos;
             at = text.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }

    korvel_test::PrivateXServer server_;
    fs::path dir_;
};

TEST_P(ServerWithoutRandrE2e, ListNamesTheScreensMonitorsAndTheBackgroundDrawsThereOrSaysWhyNot) {
    {
        korvel_test::Drelvane list(kExe, data(), dir_ / "list.out", {"--background", "list"},
                                   env());
        ASSERT_TRUE(list.started());
        EXPECT_EQ(list.wait_exit(30s), 0);
    }
    EXPECT_EQ(korvel_test::read_all(dir_ / "list.out"), GetParam().listed);
    if (!GetParam().draws) {
        expect_refusal();
        return;
    }

    korvel_test::Drelvane supervisor(kExe, data(), dir_ / "supervisor.out", {"--background"},
                                     env());
    ASSERT_TRUE(supervisor.started());
    std::string name;
    for (const char c : std::string(GetParam().listed)) {
        if (c != '\n') {
            // As the child names its log: every character but a letter or digit is '_'.
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
            continue;
        }
        const std::string file = "background_" + name + ".txt";
        EXPECT_TRUE(korvel_test::eventually(
            [&] { return log(file).find("FPS: ") != std::string::npos; }, 60s))
            << file << ": " << log(file) << log("background_supervisor.txt");
        name.clear();
    }

    // The scene on the root, not the server's black: many colours in the middle of each half.
    korvel_test::XTestDisplay x;
    ASSERT_TRUE(x);
    const auto pictured = [&](int cx, int cy) {
        const auto shot = korvel_test::screenshot(x.display(), DefaultRootWindow(x.display()));
        if (!shot) {
            return false;
        }
        std::set<std::uint32_t> colours;
        for (int y = cy - 100; y < cy + 100; y += 5) {
            for (int x0 = cx - 100; x0 < cx + 100; x0 += 5) {
                colours.insert(std::uint32_t(shot->at(x0, y, 0)) << 16 |
                               std::uint32_t(shot->at(x0, y, 1)) << 8 | shot->at(x0, y, 2));
            }
        }
        return colours.size() > 20;
    };
    EXPECT_TRUE(korvel_test::eventually([&] { return pictured(480, 540); }, 30s, 250ms));
    EXPECT_TRUE(korvel_test::eventually([&] { return pictured(1440, 540); }, 30s, 250ms));
    EXPECT_EQ(log("background_supervisor.txt").find("keeps failing"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    , ServerWithoutRandrE2e,
    testing::Values(Server{"OneScreen", "-screen 0 1920x1080x24 -extension RANDR", "screen\n"},
                    Server{"Xinerama",
                           "-screen 0 960x1080x24 -screen 1 960x1080x24 -extension RANDR "
                           "+xinerama",
                           "XINERAMA-0\nXINERAMA-1\n", false}),
    [](const testing::TestParamInfo<Server>& param) { return std::string(param.param.name); });

// RandR answers, with no monitor switched on: nothing could be drawn, and `list` says so.
TEST(ServerWithoutMonitorE2e, ListSaysThereIsNoMonitorAndEndsWithOne) {
    korvel_test::PrivateXServer server;
    ASSERT_FALSE(server.display().empty());
    // The output goes off; the screen's size it then asks for is refused, which does not matter.
    (void)core::platform::run_program("xrandr", {"--output", "screen", "--off"});
    const auto monitors = core::platform::run_program("xrandr", {"--listmonitors"});
    ASSERT_TRUE(monitors.ok());
    ASSERT_NE(monitors->standard_output.find("Monitors: 0"), std::string::npos)
        << monitors->standard_output;

    const fs::path dir =
        fs::temp_directory_path() / ("drelvane_no_monitor_e2e_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    {
        korvel_test::Drelvane list(
            kExe, dir / "data", dir / "list.out", {"--background", "list"},
            {"XDG_CONFIG_HOME=" + (dir / "config").string(), "DISPLAY=" + server.display()});
        ASSERT_TRUE(list.started());
        EXPECT_EQ(list.wait_exit(30s), 1);
    }
    EXPECT_EQ(korvel_test::read_all(dir / "list.out"),
              "Cannot list the outputs: no monitor found\n");
    fs::remove_all(dir);
}

}  // namespace
