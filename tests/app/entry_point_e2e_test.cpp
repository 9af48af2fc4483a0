#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/drelvane_process.h"
#include "app/drelvane_run.h"

namespace {

namespace fs = std::filesystem;

// The role each command line reaches. Roles that are not built yet say so and end with 1.
TEST(EntryPointE2e, FirstArgumentChoosesTheRole) {
    const struct {
        std::vector<std::string> args;
        const char* role;  // in the first line on standard error
    } cases[] = {
        {{"--background"}, "desktop host"},
        {{"--background", "--screenshot"}, "desktop host"},
        {{"--background", "stop"}, "desktop host"},
        {{"--screenshot", "--background"}, "capture tool"},
        {{"--Background"}, "capture tool"},
        {{"--help"}, "capture tool"},
        {{""}, "capture tool"},
    };
    const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
    const fs::path data_dir =
        fs::temp_directory_path() / ("drelvane_entry_e2e_" + std::to_string(getpid()));
    fs::remove_all(data_dir);
    fs::create_directories(data_dir);
    const fs::path output = data_dir / "output.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::optional<int> exit_code;
        {
            korvel_test::Drelvane program(exe, data_dir, output, c.args);
            ASSERT_TRUE(program.started());
            exit_code = program.wait_exit(std::chrono::seconds(30));
        }
        EXPECT_EQ(exit_code, 1);
        const std::string text = korvel_test::read_all(output);
        const std::string first_line = text.substr(0, text.find('\n'));
        EXPECT_NE(first_line.find(c.role), std::string::npos) << text;
        EXPECT_NE(first_line.find("not built"), std::string::npos) << text;
    }
    // No role but the picker starts the engine and its log.
    EXPECT_FALSE(fs::exists(data_dir / "log.txt"));
    fs::remove_all(data_dir);
}

}  // namespace
