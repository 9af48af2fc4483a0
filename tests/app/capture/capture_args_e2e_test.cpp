/*
 * Starts the built drelvane program with real command lines and compares its exit code and printed
 * text with what is expected. The fixture's scratch folder is handed to the process and also holds
 * its captured output, which run() reads back once the process object is gone. Every command line
 * here has to end before the engine starts, so each test also expects that no log.txt has appeared
 * in that folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_usage.h"
#include "support/drelvane_process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class CaptureArgsE2e : public korvel_test::ScratchDirTest {
  protected:
    CaptureArgsE2e() : ScratchDirTest("drelvane_capture_args_e2e_") {}

    // Exit code and everything the program wrote (standard error first, then standard
    // output, as the program prints them).
    std::pair<std::optional<int>, std::string> run(std::vector<std::string> args) {
        const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
        const fs::path output = dir_ / "output.txt";
        // Declared outside the block so that it outlives the process object, which is destroyed
        // before the output file is read.
        std::optional<int> exit_code;
        {
            korvel_test::Drelvane program(exe, dir_, output, std::move(args));
            // EXPECT rather than ASSERT, because a fatal assertion can only return from a function
            // returning void.
            EXPECT_TRUE(program.started());
            exit_code = program.wait_exit(std::chrono::seconds(30));
        }
        return {exit_code, read(output)};
    }
};

TEST_F(CaptureArgsE2e, HelpPrintsTheUsageAndEndsWithZero) {
    const std::string usage = drelvane::capture::capture_usage_text();
    EXPECT_EQ(run({"--help"}), std::make_pair(std::optional<int>(0), usage));
    // A bad number is reported and the walk goes on to the help.
    EXPECT_EQ(run({"--fps", "abc", "--help"}),
              std::make_pair(std::optional<int>(0), "Invalid number for --fps\n" + usage));
    EXPECT_FALSE(fs::exists(dir_ / "log.txt"));
}

TEST_F(CaptureArgsE2e, BadOptionsPrintTheirMessageAndEndWithOne) {
    const std::string usage = drelvane::capture::capture_usage_text();
    EXPECT_EQ(run({"--bogus"}),
              std::make_pair(std::optional<int>(1), "Unknown argument: --bogus\n" + usage));
    EXPECT_EQ(run({"--video", "--hold", "inf"}),
              std::make_pair(std::optional<int>(1), std::string("Invalid number for --hold\n")));
    EXPECT_EQ(run({"--only", "nosuch"}),
              std::make_pair(std::optional<int>(1), std::string("Unknown drelvane: nosuch\n")));
    // 4:2:0 video stores colour at half the width and height, so the odd 321 is refused although
    // 180 would do.
    EXPECT_EQ(run({"--video", "--video-size", "321x180"}),
              std::make_pair(std::optional<int>(1),
                             std::string("--video-size needs an even width and height (4:2:0 "
                                         "video), got 321x180\n")));
    EXPECT_EQ(
        run({"--play", "--crf", "0"}),
        std::make_pair(std::optional<int>(1), std::string("--crf must be from 1 to 51, got 0\n")));
    EXPECT_FALSE(fs::exists(dir_ / "log.txt"));
}

// A folder that cannot take the results ends the run before the engine (and its log and
// window) starts, not after every shot was rendered.
TEST_F(CaptureArgsE2e, AnUnusableOutputFolderEndsWithOneAtOnce) {
    const fs::path file = dir_ / "a file";
    std::ofstream(file) << "not a folder";
    // The one plain file serves both failures: named itself it is no folder, and as the parent of
    // "below" it keeps that folder from being created.
    const struct {
        const char* mode;
        fs::path folder;
        const char* why;
    } cases[] = {
        {"--play", file, "it is not a folder"},
        {"--ui-screens", file / "below", "cannot create it: "},
        {"--screenshot", file / "below", "cannot create it: "},
        {"--video", file, "it is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto begun = std::chrono::steady_clock::now();
        const auto [code, output] = run({c.mode, "--output-dir", c.folder.string()});
        EXPECT_EQ(code, 1);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test; system text may follow "cannot create it: ".
        EXPECT_EQ(output.rfind("Unusable --output-dir '" + c.folder.string() + "': " + c.why, 0),
                  0u)
            << output;
        // Tighter than the 30 seconds run() waits, so a slow refusal fails here too.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
        EXPECT_FALSE(fs::exists(dir_ / "log.txt"));
    }
    EXPECT_EQ(read(file), "not a folder");
}

}  // namespace
