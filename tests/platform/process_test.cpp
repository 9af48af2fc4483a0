#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "support/fake_child.h"
#include "support/scratch_dir.h"

namespace core::platform {
namespace {

using namespace std::chrono_literals;

class ProcessTest : public korvel_test::ScratchDirTest {
  protected:
    ProcessTest() : ScratchDirTest("korvel_process_") {}
};

TEST_F(ProcessTest, AliveWhileRunningNotOnceEndedEvenBeforeItIsReaped) {
    EXPECT_TRUE(process_alive(process_id()));
    EXPECT_FALSE(process_alive(0));

    auto child = ChildProcess::spawn(korvel_test::fake_child_path(), {"read", dir_.string()});
    ASSERT_TRUE(child.ok());
    EXPECT_TRUE(process_alive(child->id()));
    child->close_input();
    // Ended but not yet waited for: a zombie on Linux, which counts as gone.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = !process_alive(child->id());
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
    EXPECT_TRUE(child->wait_for(10s));
}

TEST_F(ProcessTest, KillingATreeEndsTheProcessAndTheOnesItStarted) {
#ifdef _WIN32
    auto child = ChildProcess::spawn(korvel_test::fake_child_path(), {"hang", dir_.string()});
#else
    // A shell that starts a grandchild and waits for it: the grandchild must go too.
    const std::string script = "'" + korvel_test::fake_child_path().string() + "' hang '" +
                               dir_.string() + "' & echo $! > '" + dir_.string() +
                               "/grandchild'; wait";
    auto child = ChildProcess::spawn("/bin/sh", {"-c", script});
#endif
    ASSERT_TRUE(child.ok());
#ifndef _WIN32
    std::uint32_t grandchild = 0;
    for (int i = 0; i < 1000 && grandchild == 0; ++i) {
        const std::string text = read(dir_ / "grandchild");
        if (!text.empty() && text.back() == '\n') {
            grandchild = static_cast<std::uint32_t>(std::stoul(text));
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(grandchild, 0u);
    ASSERT_TRUE(process_alive(grandchild));
#endif
    kill_process_tree(child->id());
    EXPECT_TRUE(child->wait_for(10s));
#ifndef _WIN32
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = !process_alive(grandchild);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
#endif
}

#ifndef _WIN32
// A process reaped while it is asked about is simply gone: the answer is read from a /proc
// file that can vanish between its open and its read, and that must not throw.
TEST_F(ProcessTest, AskingAboutProcessesThatAreReapedMeanwhileNeverFails) {
    std::atomic<std::uint32_t> current{0};
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 3; ++i) {
        askers.emplace_back([&] {
            while (!done) {
                if (const std::uint32_t pid = current; pid != 0) {
                    try {
                        (void)process_alive(pid);
                    } catch (const std::exception&) {
                        ++failures;
                    }
                }
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        auto child = ChildProcess::spawn("/bin/true", {});
        ASSERT_TRUE(child.ok());
        current = child->id();
        EXPECT_TRUE(child->wait_for(10s));
    }
    done = true;
    for (std::thread& asker : askers) {
        asker.join();
    }
    EXPECT_EQ(failures, 0);
}
#endif

}  // namespace
}  // namespace core::platform
