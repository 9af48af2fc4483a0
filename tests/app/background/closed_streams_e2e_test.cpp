// A desktop host started with standard streams closed, as `drelvane ... <&-` does: the pipes
// and files it opens must not take their numbers, or its input reader reads its own stop
// signal's pipe and a termination request never ends it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/eventually.h"
#include "support/private_x_server.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel_test::read_all;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

class ClosedStreamsE2e : public korvel_test::ScratchDirTest {
  protected:
    ClosedStreamsE2e() : ScratchDirTest("drelvane_closed_streams_e2e_") {}
};

TEST_F(ClosedStreamsE2e, AHostWithClosedStandardStreamsEndsOnATerminationRequest) {
    korvel_test::PrivateXServer server;
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<int> closed;
        bool ends_by_itself;
    } cases[] = {
        // At the end of its input a child ends by itself: a termination request could only
        // meet a process already on its way out. A host by hand waits for one.
        {"child, input closed", {"--background", "--child", "--output", "screen"}, {0}, true},
        {"host, input closed", {"--background", "--output", "screen"}, {0}, false},
        {"host, all three closed", {"--background", "--output", "screen"}, {0, 1, 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = dir_ / c.name;
        fs::create_directories(data);
        const fs::path log = data / "background_screen.txt";
        korvel_test::Drelvane host(kExe, data, dir_ / "out.txt", c.args,
                                   {"XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                    "KORVEL_HEADLESS=1", "DISPLAY=" + server.display()},
                                   c.closed);
        ASSERT_TRUE(host.started());
        // Its input reader runs from before this line on.
        ASSERT_TRUE(korvel_test::eventually(
            [&] {
                return read_all(log).find("Service started with drelvane") != std::string::npos;
            },
            30s))
            << read_all(log);
        if (!c.ends_by_itself) {
            ASSERT_EQ(kill(host.pid(), SIGTERM), 0);
        }
        EXPECT_EQ(host.wait_exit(15s), 0) << host.how_it_ended() << "\n" << read_all(log);
        EXPECT_NE(read_all(log).find("Execution ended."), std::string::npos) << read_all(log);
    }
}

}  // namespace
