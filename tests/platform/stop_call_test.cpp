#include "platform/stop_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace core::platform {
namespace {

TEST(StopCall, ARequestIsKeptUntilACallTakesIt) {
    StopCall call;
    EXPECT_FALSE(call.requested());
    int runs = 0;
    call.set([&] { ++runs; });
    EXPECT_EQ(runs, 0);  // nothing was asked
    call.request();
    EXPECT_EQ(runs, 1);

    call.set(nullptr);
    call.request();
    call.request();
    EXPECT_TRUE(call.kept());
    int later = 0;
    call.set([&] { ++later; });
    EXPECT_EQ(later, 1);  // once for all that were kept
    EXPECT_FALSE(call.kept());
    EXPECT_TRUE(call.requested());
    EXPECT_EQ(runs, 1);
}

// Once set returns, the call it replaced is not running any more: the caller may release
// what that call used.
TEST(StopCall, SettingWaitsForARunningCall) {
    StopCall call;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    call.set([&] {
        inside = true;
        while (!release) {
            std::this_thread::yield();
        }
        finished = true;
    });
    std::thread requester([&] { call.request(); });
    while (!inside) {
        std::this_thread::yield();
    }
    std::thread setter([&] {
        call.set(nullptr);
        EXPECT_TRUE(finished.load());
    });
    release = true;
    setter.join();
    requester.join();
}

}  // namespace
}  // namespace core::platform
