// What a program started by this process holds of ours: its standard streams and nothing
// else, not even a file opened without close-on-exec (as a library may open one), and the
// default handling of SIGPIPE, which this program ignores.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/piped_child.h"
#include "platform/process.h"
#include "platform/run_program.h"
#include "support/eventually.h"
#include "support/fake_child.h"
#include "support/scratch_dir.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InheritedDescriptors : public korvel_test::ScratchDirTest {
  protected:
    InheritedDescriptors() : ScratchDirTest("korvel_inherited_descriptors_") {}

    // The lines of the one report in `dir` once its last line is `last`.
    static std::vector<std::string> finished_report(const fs::path& dir,
                                                    const std::string& last = "end") {
        // Declared outside the lambda so that the last content read is still returned when the 20
        // seconds run out. A caller can therefore get an empty or unfinished report and has to
        // check what it holds.
        std::vector<std::string> lines;
        korvel_test::eventually(
            [&] {
                // The file's stem is taken as the process id: a stem of "1234" is looked up as
                // report 1234. A name that is not a number makes std::stoul throw, so `dir` may
                // hold nothing but reports, and with several of them the last one visited wins.
                for (const auto& entry : fs::directory_iterator(dir)) {
                    lines = korvel_test::fake_child_report(
                        dir, static_cast<std::uint32_t>(std::stoul(entry.path().stem().string())));
                }
                return !lines.empty() && lines.back() == last;
            },
            20s);
        return lines;
    }
};

// Detached, it reads the null device: its input ends at once.
TEST_F(InheritedDescriptors, ADetachedProgramStartsWithAnEmptyInput) {
    ASSERT_TRUE(
        core::platform::spawn_detached(korvel_test::fake_child_path(), {"read", dir_.string()})
            .ok());
    // Waits for "eof" instead of the default "end"; if the input stayed open, the wait would time
    // out and the comparison below would fail.
    const auto lines = finished_report(dir_, "eof");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "eof");
}

#if !defined(_WIN32)

TEST_F(InheritedDescriptors, AStartedProgramHoldsOnlyItsStandardStreams) {
    const fs::path leaked = dir_ / "leaked.txt";
    // No O_CLOEXEC here: by default an exec would hand this descriptor on, which is the leak the
    // loop below looks for.
    const int leaked_fd = ::open(leaked.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(leaked_fd, 0);
    // An ignored signal stays ignored across exec, whereas a caught one returns to its default, so
    // only SIG_IGN can show whether the start resets it.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ::sigaction(SIGPIPE, &ignore, &before);
    const fs::path fake = korvel_test::fake_child_path();

    const struct {
        const char* name;
        std::function<void(const fs::path& report_dir)> start;
        bool null_streams;  // all three on the null device
    } cases[] = {
        {"child process",
         [&](const fs::path& report_dir) {
             auto child = core::platform::ChildProcess::spawn(fake, {"fds", report_dir.string()});
             ASSERT_TRUE(child.ok());
             EXPECT_TRUE(child->wait_for(20s));
         },
         false},
        {"piped child",
         [&](const fs::path& report_dir) {
             auto child = core::platform::PipedChild::start(fake, {"fds", report_dir});
             ASSERT_TRUE(child.ok());
             EXPECT_TRUE(child->wait_for(20s).ok());
         },
         false},
        {"run program",
         [&](const fs::path& report_dir) {
             EXPECT_TRUE(core::platform::run_program(fake, {"fds", report_dir}, 20s).ok());
         },
         false},
        {"detached",
         [&](const fs::path& report_dir) {
             // Nothing is returned to wait on, so the last line of the report is the only sign
             // that this program is done.
             EXPECT_TRUE(core::platform::spawn_detached(fake, {"fds", report_dir.string()}).ok());
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own: finished_report expects one report, and "leaked.txt"
        // lying in dir_ itself would not parse as a process id.
        const fs::path report_dir = dir_ / c.name;
        fs::create_directories(report_dir);
        c.start(report_dir);
        const auto lines = finished_report(report_dir);
        ASSERT_FALSE(lines.empty());
        std::vector<std::string> numbers;
        for (const std::string& line : lines) {
            if (line.rfind("fd ", 0) != 0) {
                continue;
            }
            // In "fd 1 -> /dev/null" the number starts at 3 and the next space is at 4, so one
            // character, "1", is taken.
            const std::string number = line.substr(3, line.find(' ', 3) - 3);
            numbers.push_back(number);
            EXPECT_EQ(line.find(leaked.string()), std::string::npos) << line;
            if (c.null_streams) {
                EXPECT_EQ(line, "fd " + number + " -> /dev/null");
            }
        }
        std::sort(numbers.begin(), numbers.end());
        // An exact match fails on an extra descriptor and equally on a standard stream that was
        // closed. Sorting first makes the order of the report irrelevant.
        EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2"}));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "SIGPIPE ignored"), 0);
    }
    ::sigaction(SIGPIPE, &before, nullptr);
    ::close(leaked_fd);
}

#endif

}  // namespace
