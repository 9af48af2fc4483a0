/*
 * Pins down how the program's arguments are read as a desktop background command. Most cases call
 * read_background_args, which returns its verdict as a value; the last one calls
 * parse_background_args, which ends the process on a word it does not know.
 */
#include "background/background_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drelvane::background {
namespace {

using Args = std::vector<std::string>;

// Wraps a command in the outer result type, so that each row of the table can be compared with
// what the reader returns.
BackgroundArgs command(BackgroundCommand c) {
    return BackgroundArgs(std::move(c));
}

TEST(BackgroundArgs, TheGrammarOfTheDesktopHostsCommandLine) {
    // The monostate rows are command lines that do not ask for the background at all: the first
    // word has to be exactly --background, in lower case. An empty word after it counts as unknown
    // and is not skipped.
    const struct {
        Args args;
        BackgroundArgs expected;
    } cases[] = {
        {{}, std::monostate{}},
        {{"--Background"}, std::monostate{}},
        {{"--screenshot", "--background"}, std::monostate{}},
        {{"--background"}, command(Supervise{})},
        // A dangling --output forgets the name given before it.
        {{"--background", "--output"}, command(Supervise{})},
        {{"--background", "--output", "A", "--output"}, command(Supervise{})},
        {{"--background", "--output", "A"}, command(Host{"A", false})},
        {{"--background", "--output", "A", "--output", "B"}, command(Host{"B", false})},
        // The word after --output is the name, whatever it looks like.
        {{"--background", "--output", "--child"}, command(Host{"--child", false})},
        {{"--background", "--output", "stop"}, command(Host{"stop", false})},
        {{"--background", "--child"}, command(Host{std::nullopt, true})},
        {{"--background", "--child", "--output", "DISPLAY1"}, command(Host{"DISPLAY1", true})},
        // stop and list end the scan: whatever follows is not looked at.
        {{"--background", "--child", "stop"}, command(Stop{})},
        {{"--background", "list", "more", "--words"}, command(List{})},
        {{"--background", "stop", "--bogus"}, command(Stop{})},
        {{"--background", "--bogus", "stop"}, UnknownBackgroundArgument{"--bogus"}},
        {{"--background", "Stop"}, UnknownBackgroundArgument{"Stop"}},
        {{"--background", ""}, UnknownBackgroundArgument{""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(read_background_args(c.args), c.expected);
    }
}

TEST(BackgroundArgs, AnUnknownArgumentIsNamedAboveTheUsage) {
    EXPECT_EQ(usage_error_text({"--bogus"}),
              "Unknown background argument: --bogus\n"
              "Usage: drelvane --background [--output NAME | list | stop]\n");
}

TEST(BackgroundArgs, AnUnknownArgumentEndsTheProcessWithCodeTwo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Args args{"--background", "--bogus"};
    // The call runs in a child process, because it does not return. The threadsafe style starts
    // the test binary anew for that child, and the pattern is matched against its stderr.
    EXPECT_EXIT(parse_background_args(args), testing::ExitedWithCode(kUsageExitCode),
                "Unknown background argument: --bogus");
}

}  // namespace
}  // namespace drelvane::background
