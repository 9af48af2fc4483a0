/*
 * Starts the built program on an X display, waits for its window, asks that window to close, and
 * then judges the run by its exit code and log. The log is read only after the wait for the exit,
 * from a data folder named after the test's process id, so that test processes running side by
 * side do not share one. Without DISPLAY the test is skipped.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/drelvane_process.h"
#include "support/engine_log_capture.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/x11_test_window.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(DrelvaneE2e, OpensItsWindowAndClosingItEndsCleanly) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    }
    const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
    ASSERT_TRUE(fs::exists(exe)) << exe;
    const fs::path data_dir =
        fs::temp_directory_path() / ("drelvane_e2e_" + std::to_string(getpid()));
    fs::remove_all(data_dir);
    fs::create_directories(data_dir);
    const fs::path output = data_dir / "stdout.txt";

    korvel_test::XTestDisplay x;
    ASSERT_TRUE(x) << "cannot open the display";
    // Declared outside the block because the program object is destroyed at its end, while the
    // code is checked after it.
    std::optional<int> exit_code;
    {
        korvel_test::Drelvane program(exe, data_dir, output);
        ASSERT_TRUE(program.started());
        const auto pid = static_cast<std::uint32_t>(program.pid());
        // Matching the process id as well as the title keeps the window of another running
        // drelvane from being taken for this one.
        const auto window = x.wait_for([&](const korvel_test::XWindowInfo& w) {
            return w.viewable && w.pid == pid && w.title == "Korvel";
        });
        ASSERT_TRUE(window.has_value()) << "no window of drelvane appeared; its output:\n"
                                        << testing::PrintToString(read_lines(output));
        EXPECT_EQ(window->width, 1280);
        EXPECT_EQ(window->height, 720);
        x.request_close(window->id);
        exit_code = program.wait_exit(std::chrono::seconds(30));
    }
    ASSERT_TRUE(exit_code.has_value()) << "drelvane did not exit after its window was closed";
    EXPECT_EQ(*exit_code, 0);

    const auto log = read_lines(data_dir / "log.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find(" Log initialized at: "), std::string::npos) << log.front();
    EXPECT_TRUE(korvel_test::LogCapture::lines_in_order(
        log, {"Main thread: Shutdown signal received.", "Render thread joined.",
              "Update thread joined.", "Execution ended."}));
    // Reached only when no ASSERT has failed, since those return early; a run stopped by one
    // leaves its log and output behind to look at.
    fs::remove_all(data_dir);
}

}  // namespace
