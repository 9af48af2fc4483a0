#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/drelvane_process.h"
#include "support/drelvane_run.h"

namespace {

namespace fs = std::filesystem;

// The role each command line reaches: the capture tool reads its options (and ends on help
// or a bad one); roles that are not built yet say so and end with 1.
TEST(EntryPointE2e, FirstArgumentChoosesTheRole) {
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char* first_line;  // begins the first line of the output
    } cases[] = {
        {{"--background"}, 1, "drelvane: the desktop host (--background) is not built"},
        {{"--background", "--screenshot"},
         1,
         "drelvane: the desktop host (--background) is not built"},
        {{"--background", "stop"}, 1, "drelvane: the desktop host (--background) is not built"},
        {{"--screenshot", "--background"}, 1, "Unknown argument: --background"},
        {{"--Background"}, 1, "Unknown argument: --Background"},
        {{"--help"}, 0, "Usage: drelvane [OPTIONS]"},
        {{""}, 1, "Unknown argument: "},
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
        EXPECT_EQ(exit_code, c.exit_code);
        const std::string text = korvel_test::read_all(output);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line) << text;
    }
    // No role but the picker starts the engine and its log.
    EXPECT_FALSE(fs::exists(data_dir / "log.txt"));
    fs::remove_all(data_dir);
}

}  // namespace
