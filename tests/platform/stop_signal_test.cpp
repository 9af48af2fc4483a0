#include "platform/stop_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#ifndef _WIN32
#include <csignal>
#endif

namespace core::platform {
namespace {

using namespace std::chrono_literals;

#ifndef _WIN32
bool wait_count(const std::atomic<int>& count, int expected) {
    for (int i = 0; i < 1000 && count.load() < expected; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    return count.load() == expected;
}

TEST(StopSignalWatch, InterruptAndTerminationBecomeCallsInsteadOfEndingTheProcess) {
    std::atomic<int> stops{0};
    {
        auto watch = StopSignalWatch::start([&] { ++stops; });
        ASSERT_TRUE(watch.ok()) << watch.error().description();
        EXPECT_FALSE(StopSignalWatch::start([] {}).ok());
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(wait_count(stops, 1));
        ASSERT_EQ(::raise(SIGINT), 0);
        EXPECT_TRUE(wait_count(stops, 2));
    }
    // Once the first watch went, another may start.
    auto next = StopSignalWatch::start([&] { ++stops; });
    ASSERT_TRUE(next.ok());
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(wait_count(stops, 3));
}
#endif

TEST(StopSignalWatch, ASecondWatchIsRefusedWhileOneLives) {
    auto first = StopSignalWatch::start([] {});
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(StopSignalWatch::start([] {}).ok());
}

}  // namespace
}  // namespace core::platform
