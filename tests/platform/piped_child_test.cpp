/*
 * Runs real child programs and checks writing to their input, waiting for their exit and killing
 * them. Running out of time is a success with a partial result: write returns a smaller byte count
 * and wait_for an empty optional, while errors are kept for failures such as a closed input.
 * Scratch files carry back what a child received or which process ids were involved. The
 * shell-based cases run off Windows, the cmd ones on it.
 */
#include "platform/piped_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>

#include <cerrno>
#endif

#include "platform/process.h"
#include "support/fake_child.h"
#include "support/scratch_dir.h"

namespace core::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PipedChildTest : public korvel_test::ScratchDirTest {
  protected:
    PipedChildTest() : ScratchDirTest("korvel_piped_child_") {}
};

// Whether the process ends within ten seconds (a killed one may take a moment to go).
bool ends(std::uint32_t pid) {
    // 1000 polls of 10 ms make the ten seconds; the state is asked once more afterwards, so an end
    // during the last sleep still counts.
    for (int i = 0; i < 1000 && process_alive(pid); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return !process_alive(pid);
}

TEST_F(PipedChildTest, AMissingProgramIsAnErrorWithTheSystemsReason) {
    auto started = PipedChild::start("korvel-no-such-program", {"-V"});
    ASSERT_FALSE(started.ok());
    EXPECT_FALSE(started.error().message().empty());
}

// A program that neither reads nor ends: each wait on it gives up at its bound, and kill
// ends it.
TEST_F(PipedChildTest, WaitsOnAProgramThatNeitherReadsNorEndsGiveUpAtTheirBound) {
    auto child = PipedChild::start(korvel_test::fake_child_path(), {"idle", dir_});
    ASSERT_TRUE(child.ok()) << child.error().message();
    const std::vector<std::uint8_t> bytes(4'000'000, 1);  // far more than a pipe holds
    auto begun = Clock::now();
    const auto taken = child->write(bytes, 200ms);
    ASSERT_TRUE(taken.ok()) << taken.error().message();
    EXPECT_LT(*taken, bytes.size());
    // The lower bound shows that the write used its whole time rather than giving up at the first
    // full pipe; the generous upper one only catches a hang.
    EXPECT_GE(Clock::now() - begun, 200ms);
    EXPECT_LT(Clock::now() - begun, 10s);

    begun = Clock::now();
    const auto code = child->wait_for(100ms);
    ASSERT_TRUE(code.ok()) << code.error().message();
    // Tests the optional, not the code: empty means still running, whereas an exit code of 0 would
    // count as true here.
    EXPECT_FALSE(*code);
    EXPECT_GE(Clock::now() - begun, 100ms);
    EXPECT_TRUE(process_alive(child->pid()));

    child->kill();
    EXPECT_TRUE(ends(child->pid()));
    const auto after = child->wait_for(0ms);
    ASSERT_TRUE(after.ok());
    EXPECT_TRUE(*after);
}

#ifndef _WIN32
TEST_F(PipedChildTest, EveryByteArrivesAndTheExitCodeComesBack) {
    const std::filesystem::path received = dir_ / "received";
    // Far more than a pipe holds, so the writes must wait for the reader.
    std::vector<std::uint8_t> bytes(1'000'003);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // 7 is odd, so the low byte runs through all 256 values before it repeats (index 37 gives
        // 259, stored as 3); zeros and line ends are thus among the bytes sent.
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    // sh takes the first word after the script as $0, so the extra sh fills that place and the
    // path becomes $1.
    auto child = PipedChild::start(
        "sh", {"-c", "cat > \"$1\"; echo not to be seen; exit 3", "sh", received});
    ASSERT_TRUE(child.ok()) << child.error().message();
    testing::internal::CaptureStdout();
    EXPECT_EQ(child->write(bytes, 30s).value_or(0), bytes.size());
    EXPECT_EQ(child->write({}, 30s).value_or(1), 0u);
    EXPECT_TRUE(child->input_open());
    // cat ends only at end of input, so this wait must close the pipe itself; otherwise the child
    // would never reach exit 3.
    const auto code = child->wait_for(30s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 3);
    EXPECT_EQ(child->wait_for(0ms).value_or(std::nullopt), 3);
    EXPECT_FALSE(child->input_open());
    EXPECT_FALSE(child->write(bytes, 30s).ok());
    EXPECT_EQ(read(received), std::string(bytes.begin(), bytes.end()));
}

TEST_F(PipedChildTest, AProgramThatStopsReadingFailsTheWriteWithoutASignal) {
    auto child = PipedChild::start("sh", {"-c", "exec 0<&-; kill -TERM $$"});
    ASSERT_TRUE(child.ok()) << child.error().message();
    const std::vector<std::uint8_t> block(65536, 1);
    bool failed = false;
    // Early blocks may still fit into the pipe before the shell closes its end, so writing goes on
    // until one fails.
    for (int i = 0; i < 1000 && !failed; ++i) {
        failed = !child->write(block, 30s).ok();
    }
    // Still running here: a SIGPIPE would have ended this process.
    EXPECT_TRUE(failed);
    const auto code = child->wait_for(30s);
    ASSERT_TRUE(code.ok());
    // Death by a signal is reported as 128 plus its number, here 143.
    EXPECT_EQ(*code, 128 + 15);
}

// A stopped program takes nothing and never ends on its own; a second process it started
// goes with it.
TEST_F(PipedChildTest, AStoppedProgramStallsTheWriteAndKillEndsItsWholeGroup) {
    const std::filesystem::path pid_file = dir_ / "pid";
    auto child = PipedChild::start(
        "sh", {"-c", "sleep 60 & echo $! > \"$1\"; kill -STOP $$", "sh", pid_file});
    ASSERT_TRUE(child.ok()) << child.error().message();
    for (int i = 0; i < 1000 && read(pid_file).empty(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    const auto started = static_cast<std::uint32_t>(std::stoul(read(pid_file)));
    const std::vector<std::uint8_t> bytes(1'000'000, 1);
    const auto begun = Clock::now();
    const auto taken = child->write(bytes, 200ms);
    ASSERT_TRUE(taken.ok()) << taken.error().message();
    EXPECT_LT(*taken, bytes.size());
    EXPECT_LT(Clock::now() - begun, 10s);
    EXPECT_FALSE(*child->wait_for(50ms));

    child->kill();
    // A wait of zero length already finds the code, 137, so kill must have collected the child
    // before returning.
    EXPECT_EQ(child->wait_for(0ms).value_or(std::nullopt), 128 + SIGKILL);
    EXPECT_TRUE(ends(child->pid()));
    EXPECT_TRUE(ends(started));
}

TEST_F(PipedChildTest, AProgramNobodyWaitedForIsEndedAndReapedWithItsOwner) {
    const std::filesystem::path pid_file = dir_ / "pid";
    pid_t pid = 0;
    {
        // exec keeps the process id, so the number the shell wrote is also that of sleep.
        auto child =
            PipedChild::start("sh", {"-c", "echo $$ > \"$1\"; exec sleep 30", "sh", pid_file});
        ASSERT_TRUE(child.ok()) << child.error().message();
        for (int i = 0; i < 1000 && read(pid_file).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid = std::stoi(read(pid_file));
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    // Signal 0 only asks whether the id exists, and a zombie still answers; ESRCH straight after
    // the scope therefore shows that the destructor both ended and reaped the child.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}
#else
TEST_F(PipedChildTest, WrittenLinesReachTheProgram) {
    // cmd reads its command line as it is, so the path (a temporary folder without blanks)
    // goes unquoted.
    const std::filesystem::path received = dir_ / "received.txt";
    auto child = PipedChild::start("cmd", {"/c", L"more > " + received.wstring()});
    ASSERT_TRUE(child.ok()) << child.error().message();
    const std::string text = "one\r\ntwo words\r\n";
    EXPECT_EQ(child->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 30s)
                  .value_or(0),
              text.size());
    const auto code = child->wait_for(30s);
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(read(received), text);
}

TEST_F(PipedChildTest, ReportsTheExitCode) {
    auto child = PipedChild::start("cmd", {"/c", "exit 3"});
    ASSERT_TRUE(child.ok()) << child.error().message();
    const auto code = child->wait_for(30s);
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 3);
}
#endif

}  // namespace
}  // namespace core::platform
