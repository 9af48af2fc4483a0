/*
 * Checks that a fatal failure is reported only once per process, and that the box text is left out
 * when KORVEL_HEADLESS is present. Because show_fatal stays silent after its first call, each run
 * gets a fresh process, which sets the environment, starts the logger and reports twice. The test
 * then reads the log file and counts matching lines.
 */
#include "platform/fatal.h"

#include "platform/environment.h"
#include "platform/logger.h"
#include "platform/path_text.h"
#include "support/fresh_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using korvel_test::count_containing;
using korvel_test::read_lines;
using korvel_test::read_text;

using Fatal = korvel_test::FreshProcessTest;

// Shows the report twice and returns the log lines.
std::vector<std::string> report_twice(const fs::path& data, const char* headless) {
    KORVEL_IN_FRESH_PROCESS([&] {
        // Set before init_logger, because the log file is expected in this folder.
        core::platform::set_env_var("KORVEL_DATA_DIR", core::platform::path_to_utf8(data));
        // A level inherited from outside could change which lines are logged.
        core::platform::unset_env_var("SPDLOG_LEVEL");
        // Null stands for an unset variable and "" for an empty one, so the pointer is tested and
        // not the text.
        if (headless) {
            core::platform::set_env_var("KORVEL_HEADLESS", headless);
        } else {
            core::platform::unset_env_var("KORVEL_HEADLESS");
        }
        auto guard = core::platform::init_logger("log.txt");
        core::platform::show_fatal("first failure");
        core::platform::show_fatal("second failure");
        guard.reset();
    }());
    return read_lines(data / "log.txt");
}

TEST_F(Fatal, HeadlessReportsOnceWithoutABox) {
    // Present with any value, even empty.
    for (const char* headless : {"", "1"}) {
        SCOPED_TRACE(headless);
        // The folders become headless and headless1, so the second run does not count lines of the
        // first.
        const fs::path data = scratch() / (std::string("headless") + headless);
        const auto lines = report_twice(data, headless);
        const std::string all = read_text(data / "log.txt");
        EXPECT_EQ(count_containing(lines, " error "), 1) << all;
        // Together with the count above, this shows that the only error line comes from
        // core::util::fatal.
        EXPECT_EQ(count_containing(lines, " error core::util::fatal "), 1) << all;
        EXPECT_EQ(count_containing(lines, "Fatal: first failure"), 1) << all;
        EXPECT_EQ(count_containing(lines, "second failure"), 0) << all;
        EXPECT_EQ(count_containing(lines, "Graphics initialization failed"), 0) << all;
    }
}

#if !defined(_WIN32)
// Here the box is a log line; on Windows it would wait for a user.
TEST_F(Fatal, BoxTextIsShownOnce) {
    const fs::path data = scratch() / "box";
    const auto lines = report_twice(data, nullptr);
    const std::string all = read_text(data / "log.txt");
    EXPECT_EQ(count_containing(lines, "Fatal: first failure"), 1) << all;
    EXPECT_EQ(count_containing(lines,
                               "Graphics initialization failed: The graphics device could "
                               "not be initialized."),
              1)
        << all;
    EXPECT_EQ(count_containing(lines,
                               "Your GPU or its drivers may not support Vulkan, or the "
                               "drivers may be out of date."),
              1)
        << all;
    // The first failure is thus logged twice, once after "Fatal:" and once after "Details:".
    EXPECT_EQ(count_containing(lines, "Details: first failure"), 1) << all;
    EXPECT_EQ(count_containing(lines, "second failure"), 0) << all;
}
#endif

}  // namespace
