// The picker under an address-space limit (`ulimit -v`) that leaves no room for a thread per
// pipeline build beside lavapipe's own: it draws its grid, or says why it cannot and ends
// with 1. It never runs on with nothing drawn.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/drelvane_process.h"
#include "support/private_x_server.h"
#include "support/scratch_dir.h"
#include "support/x11_screenshot.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/x11_test_window.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

// Room for the start and for one build at a time, not for a burst of build threads (each
// reserves its stack and a heap arena).
constexpr const char* kAddressSpaceKiB = "2000000";

// The bar across the top and the first tile, as the picker draws them once its cover is gone.
bool grid_shown(const korvel_test::Shot& s) {
    return s.at(640, 20, 1) > 30 && s.at(166, 200, 1) > 30;
}

class AddressSpaceLimitE2e : public korvel_test::ScratchDirTest {
  protected:
    AddressSpaceLimitE2e() : ScratchDirTest("drelvane_address_space_e2e_") {}

    void SetUp() override {
        ScratchDirTest::SetUp();
        ASSERT_TRUE(fs::exists(kExe)) << kExe;
    }

    std::string tail(const fs::path& path) const {
        const std::string text = read(path);
        return text.substr(text.size() - std::min<std::size_t>(text.size(), 4000));
    }
};

// Disabled until builds stop outgrowing the limit in the driver: once the first build thread
// cannot start, builds that are already running on lavapipe run out of room inside LLVM, which
// aborts ("LLVM ERROR: Unable to allocate section memory!") or crashes the process within
// seconds, before any build returns an error.
TEST_F(AddressSpaceLimitE2e, DISABLED_ThePickerDrawsOrEndsSayingWhy) {
    korvel_test::PrivateXServer server;
    ASSERT_FALSE(server.display().empty());
    korvel_test::XTestDisplay x;
    ASSERT_TRUE(x) << "cannot open the display";
    const fs::path data = dir_ / "data";
    fs::create_directories(data);
    const fs::path out = dir_ / "out.txt";
    korvel_test::Drelvane program(
        "/bin/sh", data, out,
        {"-c", std::string("ulimit -v ") + kAddressSpaceKiB + " && exec \"$0\"", kExe.string()},
        {"KORVEL_HEADLESS=1", "DISPLAY=" + server.display()});
    ASSERT_TRUE(program.started());
    const auto pid = static_cast<std::uint32_t>(program.pid());

    // Serial builds on lavapipe under a loaded machine take a while; an endless black window
    // would never pass.
    const auto deadline = Clock::now() + 240s;
    std::optional<korvel_test::Shot> grid;
    while (program.running() && !grid && Clock::now() < deadline) {
        for (const korvel_test::XWindowInfo& w : x.all_windows()) {
            if (w.viewable && w.pid == pid && w.title == "Korvel") {
                auto shot = korvel_test::screenshot(x.display(), w.id);
                if (shot && grid_shown(*shot)) {
                    grid = std::move(shot);
                    x.request_close(w.id);
                }
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    const std::optional<int> code = program.wait_exit(60s);
    ASSERT_TRUE(code.has_value()) << (grid ? "closing the window did not end it: "
                                           : "neither drew its grid nor ended: ")
                                  << program.how_it_ended() << "\n"
                                  << tail(data / "log.txt");
    const std::string log = read(data / "log.txt");
    if (grid) {
        EXPECT_EQ(*code, 0) << tail(data / "log.txt");
        EXPECT_NE(log.find("Execution ended."), std::string::npos);
        return;
    }
    // Without its pipelines: the reason in the log and on the standard error, and exit code 1.
    EXPECT_EQ(*code, 1);
    EXPECT_NE(log.find("Fatal: the pipeline "), std::string::npos) << tail(data / "log.txt");
    EXPECT_NE(read(out).find("Engine failed to execute. nothing can be drawn, the pipeline "),
              std::string::npos)
        << read(out);
}

}  // namespace
