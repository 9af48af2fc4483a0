#include "platform/piped_child.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>
#endif

#include "support/scratch_dir.h"

namespace core::platform {
namespace {

class PipedChildTest : public korvel_test::ScratchDirTest {
  protected:
    PipedChildTest() : ScratchDirTest("korvel_piped_child_") {}
};

TEST_F(PipedChildTest, AMissingProgramIsAnErrorWithTheSystemsReason) {
    auto started = PipedChild::start("korvel-no-such-program", {"-V"});
    ASSERT_FALSE(started.ok());
    EXPECT_FALSE(started.error().message().empty());
}

#ifndef _WIN32
TEST_F(PipedChildTest, EveryByteArrivesAndTheExitCodeComesBack) {
    const std::filesystem::path received = dir_ / "received";
    // Far more than a pipe holds, so the writes must wait for the reader.
    std::vector<std::uint8_t> bytes(1'000'003);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    auto child = PipedChild::start(
        "sh", {"-c", "cat > \"$1\"; echo not to be seen; exit 3", "sh", received});
    ASSERT_TRUE(child.ok()) << child.error().message();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(child->write(bytes).ok());
    EXPECT_TRUE(child->write({}).ok());
    EXPECT_TRUE(child->input_open());
    const auto code = child->wait();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 3);
    EXPECT_FALSE(child->input_open());
    EXPECT_FALSE(child->write(bytes).ok());
    EXPECT_EQ(read(received), std::string(bytes.begin(), bytes.end()));
}

TEST_F(PipedChildTest, AProgramThatStopsReadingFailsTheWriteWithoutASignal) {
    auto child = PipedChild::start("sh", {"-c", "exec 0<&-; kill -TERM $$"});
    ASSERT_TRUE(child.ok()) << child.error().message();
    const std::vector<std::uint8_t> block(65536, 1);
    bool failed = false;
    for (int i = 0; i < 1000 && !failed; ++i) {
        failed = !child->write(block).ok();
    }
    // Still running here: a SIGPIPE would have ended this process.
    EXPECT_TRUE(failed);
    const auto code = child->wait();
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 128 + 15);
}

TEST_F(PipedChildTest, AProgramNobodyWaitedForIsEndedAndReapedWithItsOwner) {
    const std::filesystem::path pid_file = dir_ / "pid";
    pid_t pid = 0;
    {
        auto child =
            PipedChild::start("sh", {"-c", "echo $$ > \"$1\"; exec sleep 30", "sh", pid_file});
        ASSERT_TRUE(child.ok()) << child.error().message();
        for (int i = 0; i < 1000 && read(pid_file).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid = std::stoi(read(pid_file));
        EXPECT_EQ(::kill(pid, 0), 0);
    }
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
    ASSERT_TRUE(
        child->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).ok());
    const auto code = child->wait();
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(read(received), text);
}

TEST_F(PipedChildTest, ReportsTheExitCode) {
    auto child = PipedChild::start("cmd", {"/c", "exit 3"});
    ASSERT_TRUE(child.ok()) << child.error().message();
    const auto code = child->wait();
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 3);
}
#endif

}  // namespace
}  // namespace core::platform
