/*
 * Runs a helper program as a child process and checks how its input, exit status, forced end and
 * failed start are reported. The fixture passes the helper a mode and the scratch folder, and its
 * report is later looked up there by process id. Tests send lines, close the input and wait with a
 * time limit, so a hanging child fails a test instead of blocking it. A separate table checks how
 * a status becomes text.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/stop_signal.h"
#include "support/fake_child.h"
#include "support/scratch_dir.h"

namespace core::platform {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class ChildProcessTest : public korvel_test::ScratchDirTest {
  protected:
    ChildProcessTest() : ScratchDirTest("korvel_child_process_") {}

    ChildProcess start(const std::string& mode, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{mode, dir_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        auto child = ChildProcess::spawn(korvel_test::fake_child_path(), args);
        EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().description());
        return std::move(child).value();
    }
};

TEST_F(ChildProcessTest, LinesReachTheChildAndClosingTheInputEndsIt) {
    // Each extra argument is one that a shell or careless quoting would change: a space, an empty
    // string, quotes, and a substitution with a separator and a wildcard.
    ChildProcess child = start("read", {"two words", "", "\"quoted\"", "$(x);*"});
    ASSERT_TRUE(child.write_input("presence locked\n").ok());
    ASSERT_TRUE(child.write_input("pointer down 0.5 0.5\n").ok());
    auto running = child.try_wait();
    ASSERT_TRUE(running.ok());
    // A good result holding an empty optional means the child is still running.
    EXPECT_FALSE(running->has_value());

    // The child takes the closed pipe as its end of input, so this must come before the wait,
    // which would otherwise run out.
    child.close_input();
    EXPECT_FALSE(child.has_input());
    const auto status = child.wait_for(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{false, 0}));
    // Every argument arrived as one, untouched by any shell.
    EXPECT_EQ(korvel_test::fake_child_report(dir_, child.id()),
              (Lines{"read|" + dir_.string() + "|two words||\"quoted\"|$(x);*", "presence locked",
                     "pointer down 0.5 0.5", "eof"}));
}

TEST_F(ChildProcessTest, ExitCodesAreReportedAndKeptOnceSeen) {
    for (const std::uint32_t code : {0u, 3u, 255u}) {
        ChildProcess child = start("exit:" + std::to_string(code));
        const auto status = child.wait_for(10s);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, (ExitStatus{false, code}));
        // On POSIX a child can be collected only once, so this second answer has to come from the
        // kept status.
        auto again = child.try_wait();
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, status);
    }
}

TEST_F(ChildProcessTest, KillEndsAChildThatIgnoresTheEndOfItsInput) {
    ChildProcess child = start("hang");
    child.close_input();
    // Seeing eof in the report proves that the child has passed the end of its input; without
    // this, the short wait below could succeed merely because the child was slow to start.
    EXPECT_EQ(korvel_test::wait_for_report(dir_, child.id(), 2).back(), "eof");
    EXPECT_FALSE(child.wait_for(200ms));
    child.kill_and_wait();
    auto status = child.try_wait();
    ASSERT_TRUE(status.ok());
    ASSERT_TRUE(status->has_value());
    EXPECT_FALSE(process_alive(child.id()));
}

TEST_F(ChildProcessTest, AWriteToAnEndedChildFailsAndClosesThePipe) {
    // On POSIX, writing to a pipe without a reader raises SIGPIPE, which by default would end the
    // test program; once ignored, the write returns an error.
    ignore_broken_pipe();
    ChildProcess child = start("read");
    ASSERT_TRUE(child.write_input("exit 4\n").ok());
    ASSERT_EQ(child.wait_for(10s), (ExitStatus{false, 4}));
    // The first write may still fit the pipe's buffer on some systems; a few more cannot.
    bool failed = false;
    for (int i = 0; i < 4 && !failed; ++i) {
        failed = !child.write_input("presence locked\n").ok();
    }
    EXPECT_TRUE(failed);
    // No close_input was called: the failed write itself dropped the pipe.
    EXPECT_FALSE(child.has_input());
    EXPECT_FALSE(child.write_input("more\n").ok());
}

TEST(ChildProcess, AProgramThatCannotStartIsAnErrorWithTheSystemsText) {
    auto child = ChildProcess::spawn("/korvel/no/such/program", {});
    ASSERT_FALSE(child.ok());
    EXPECT_FALSE(child.error().description().empty());
}

TEST(ExitStatusText, CodesInDecimalStatusesInHexAndSignals) {
    // The flag selects a signal or an exit code. 0x7fffffff, the largest code without the top bit,
    // still prints in decimal, while 0xc0000005 has that bit set and prints in hex.
    const struct {
        ExitStatus status;
        const char* text;
    } cases[] = {
        {{false, 0}, "exit code: 0"},
        {{false, 1}, "exit code: 1"},
        {{false, 0x7fffffff}, "exit code: 2147483647"},
        {{false, 0xc0000005}, "exit code: 0xc0000005"},
        {{true, 9}, "signal: 9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exit_status_text(c.status), c.text);
    }
}

}  // namespace
}  // namespace core::platform
