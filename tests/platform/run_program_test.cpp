/*
 * Runs real child programs and checks what comes back. A program that cannot start or outlasts its
 * limit gives an error; one that ends by itself gives an ok result with its exit code and both
 * outputs, even when that code is not zero. The time limit cases use a fake child with a scratch
 * directory, the POSIX cases use sh scripts, and the Windows ones also split a built command line
 * back into its arguments.
 */
#include "platform/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "platform/win32/command_line.h"
#endif

#include "support/fake_child.h"
#include "support/scratch_dir.h"

namespace core::platform {
namespace {

using Args = std::vector<std::filesystem::path>;

TEST(RunProgram, AMissingProgramIsAnErrorWithTheSystemsReason) {
    auto ran = run_program("korvel-no-such-program", {"-V"});
    ASSERT_FALSE(ran.ok());
    // The system words the reason, so only its presence is checked.
    EXPECT_FALSE(ran.error().message().empty());
}

class RunProgramLimit : public korvel_test::ScratchDirTest {
  protected:
    RunProgramLimit() : ScratchDirTest("korvel_run_program_") {}
};

// A program that never ends on its own (an ffmpeg that hangs) is ended at the limit.
TEST_F(RunProgramLimit, AProgramPastItsTimeLimitIsEndedAndAnError) {
    const auto begun = std::chrono::steady_clock::now();
    auto ran =
        run_program(korvel_test::fake_child_path(), {"idle", dir_}, std::chrono::milliseconds(200));
    // The limit is 200 ms; the wide 10 s bound leaves room for a slow machine yet still catches a
    // call that waits on.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().message(), "the program did not end within 200 ms");
    // One that ends in time is not touched.
    auto quick =
        run_program(korvel_test::fake_child_path(), {"exit:4", dir_}, std::chrono::seconds(30));
    ASSERT_TRUE(quick.ok()) << quick.error().message();
    EXPECT_EQ(quick->exit_code, 4);
}

#ifndef _WIN32
// What it started holds the output pipes open; it ends with it.
TEST(RunProgram, TheTimeLimitEndsWhatTheProgramStartedToo) {
    const auto begun = std::chrono::steady_clock::now();
    // The shell leaves one sleep in the background and becomes the other. Ending only the direct
    // child would leave the first holding the pipes for up to 60 s, well past the bound below.
    auto ran =
        run_program("sh", {"-c", "sleep 60 & exec sleep 60"}, std::chrono::milliseconds(200));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
    EXPECT_FALSE(ran.ok());
}

TEST(RunProgram, EveryArgumentArrivesAsItIsWithoutAShell) {
    // After -c and the script, "sh" becomes $0 and the other six arguments become "$@". printf
    // repeats its format for each, so the empty argument still shows up as a line of its own,
    // "[]".
    const Args arguments{"-c",
                         "printf '[%s]\\n' \"$@\"; printf 'to err' >&2; exit 3",
                         "sh",
                         "two words",
                         "$(touch pwned)",
                         "*",
                         "",
                         "'quoted'",
                         "a;b|c"};
    auto ran = run_program("sh", arguments);
    ASSERT_TRUE(ran.ok()) << ran.error().message();
    EXPECT_EQ(ran->standard_output,
              "[two words]\n[$(touch pwned)]\n[*]\n[]\n['quoted']\n[a;b|c]\n");
    EXPECT_EQ(ran->standard_error, "to err");
    EXPECT_EQ(ran->exit_code, 3);
}

TEST(RunProgram, BothStreamsAreDrainedTogetherAndSignalsCountAsFailure) {
    // Far more than a pipe holds on either stream, so reading one after the other would hang.
    auto ran = run_program(
        "/bin/sh", {"-c", "head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero; kill -TERM $$"});
    ASSERT_TRUE(ran.ok()) << ran.error().message();
    EXPECT_EQ(ran->standard_error.size(), 300000u);
    EXPECT_EQ(ran->standard_output.size(), 200000u);
    // A program ended by a signal reports 128 plus the signal's number, as shells do: SIGTERM is
    // 15, so 143.
    EXPECT_EQ(ran->exit_code, 128 + 15);
}

TEST(RunProgram, StandardInputIsEmpty) {
    auto ran = run_program("sh", {"-c", "wc -c"});
    ASSERT_TRUE(ran.ok()) << ran.error().message();
    // stoi skips the blanks some versions of wc put before the number.
    EXPECT_EQ(std::stoi(ran->standard_output), 0);
    EXPECT_EQ(ran->exit_code, 0);
}
#else
TEST(RunProgram, TheCommandLineSplitsBackIntoTheArguments) {
    // Backslashes are special only before a quote. To come back as two backslashes and a quote,
    // the last argument of the second case needs five backslashes before its quote; a quoted
    // argument that ends in a backslash needs that one doubled, or it would escape the closing
    // quote.
    const std::vector<std::wstring> cases[] = {
        {L"plain", L"two words", L""},
        {L"say \"hi\"", L"trailing\\", L"C:\\dir with space\\", L"a\\\\\"b"},
        {L"\\\\server\\share", L"tab\there", L"&|<>^%PATH%"},
    };
    for (const auto& arguments : cases) {
        const Args args(arguments.begin(), arguments.end());
        const std::wstring line = win32::command_line(L"C:\\Program Files\\tool.exe", args);
        int count = 0;
        wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(split, nullptr);
        // Entry 0 is the program. The strings live in the block that LocalFree releases, so they
        // are copied first.
        std::vector<std::wstring> back(split + 1, split + count);
        EXPECT_EQ(std::wstring(split[0]), L"C:\\Program Files\\tool.exe");
        ::LocalFree(split);
        EXPECT_EQ(back, arguments) << std::filesystem::path(line).string();
    }
}

TEST(RunProgram, ReportsTheExitCode) {
    auto ran = run_program("cmd", {"/c", "exit 3"});
    ASSERT_TRUE(ran.ok()) << ran.error().message();
    EXPECT_EQ(ran->exit_code, 3);
}
#endif

}  // namespace
}  // namespace core::platform
