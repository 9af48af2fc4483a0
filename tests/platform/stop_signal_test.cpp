#include "platform/stop_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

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

bool wait_requested(const StopSignalWatch& watch) {
    for (int i = 0; i < 1000 && !watch.requested(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    return watch.requested();
}

TEST(StopSignalWatch, InterruptTerminationAndHangUpBecomeCallsInsteadOfEndingTheProcess) {
    std::atomic<int> stops{0};
    {
        auto watch = StopSignalWatch::start([&] { ++stops; });
        ASSERT_TRUE(watch.ok()) << watch.error().description();
        EXPECT_FALSE(StopSignalWatch::start([] {}).ok());
        int expected = 0;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(signal);
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_TRUE(wait_count(stops, ++expected));
        }
    }
    // Once the first watch went, another may start.
    auto next = StopSignalWatch::start([&] { ++stops; });
    ASSERT_TRUE(next.ok());
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(wait_count(stops, 4));
}

// The process watches before it knows what a stop will mean; what comes meanwhile is kept.
TEST(StopSignalWatch, ARequestBeforeTheCallWaitsForItAndRunsItOnce) {
    auto watch = StopSignalWatch::start();
    ASSERT_TRUE(watch.ok());
    EXPECT_FALSE(watch->requested());
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_TRUE(wait_requested(*watch));

    std::atomic<int> stops{0};
    watch->on_stop([&] { ++stops; });
    EXPECT_EQ(stops.load(), 1);  // at once, on this thread
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(wait_count(stops, 2));

    // Without a call requests are kept again, however many, for the next call once.
    watch->on_stop(nullptr);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    std::this_thread::sleep_for(50ms);
    std::atomic<int> later{0};
    watch->on_stop([&] { ++later; });
    EXPECT_EQ(later.load(), 1);
    EXPECT_EQ(stops.load(), 2);
}

// A process with no shutdown of its own gives the request back to the usual handling.
TEST(StopSignalWatchDeathTest, HandingBackEndsTheProcessWithAKeptRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                auto watch = StopSignalWatch::start();
                if (!watch.ok()) {
                    std::_Exit(3);
                }
                ::raise(signal);
                if (!wait_requested(*watch)) {
                    std::_Exit(4);
                }
                StopSignalWatch::hand_back(std::move(*watch));
                std::_Exit(0);
            },
            testing::KilledBySignal(signal), "");
    }
    // With nothing kept the process goes on.
    EXPECT_EXIT(
        {
            auto watch = StopSignalWatch::start();
            if (!watch.ok()) {
                std::_Exit(3);
            }
            StopSignalWatch::hand_back(std::move(*watch));
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}
#endif

TEST(StopSignalWatch, ASecondWatchIsRefusedWhileOneLives) {
    auto first = StopSignalWatch::start([] {});
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(StopSignalWatch::start([] {}).ok());
    EXPECT_FALSE(first->requested());
}

}  // namespace
}  // namespace core::platform
