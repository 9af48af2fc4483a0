// A device whose work does not end within the fence-wait bound (a driver that could not start
// its threads) ends the run with the reason, once, instead of holding it for ever.

#include "engine/stalled_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "support/context_fixture.h"
#include "support/log_capture.h"
#include "support/render_test_hub.h"
#include "vulkan/device.h"
#include "vulkan/vulkan_context.h"

namespace core::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The driver's own wait, until a test says the device's work never ends.
PFN_vkWaitForFences real_wait = nullptr;
std::atomic<bool> never_ends{false};
std::atomic<std::uint64_t> last_timeout{0};

VKAPI_ATTR VkResult VKAPI_CALL wait_that_may_pass_its_bound(VkDevice device, std::uint32_t count,
                                                            const VkFence* fences, VkBool32 all,
                                                            std::uint64_t timeout) {
    if (!never_ends) {
        return real_wait(device, count, fences, all, timeout);
    }
    last_timeout = timeout;
    return VK_TIMEOUT;
}

class StalledDeviceDisplayTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        device_functions = [](vulkan::DeviceFunctions& fns) {
            real_wait = fns.vkWaitForFences;
            fns.vkWaitForFences = wait_that_may_pass_its_bound;
        };
        make_context();
    }
    void TearDown() override {
        never_ends = false;
        ContextFixture::TearDown();
    }

    korvel_test::ScopedEnv headless{"KORVEL_HEADLESS", "1"};
    korvel_test::TargetLogCapture log{"core::util::fatal"};
    korvel_test::RenderTestHub hubs;
    SharedEngineState shared = make_engine_shared();
    bool reported = false;
};

TEST_F(StalledDeviceDisplayTest, AWaitPastItsBoundEndsTheRunWithTheReasonOnce) {
    ASSERT_TRUE(ctx().wait_idle().ok());
    EXPECT_FALSE(end_run_if_device_stalled(*hubs.hub, ctx(), *shared, reported));

    never_ends = true;
    const util::Result<void> waited = ctx().wait_idle();
    ASSERT_FALSE(waited.ok());
    EXPECT_THAT(waited.error().message(),
                HasSubstr("the graphics device did not finish its work within 20 s"));
    // Generous: never below the floor, whatever the waits before took.
    EXPECT_GE(last_timeout.load(), std::uint64_t{20'000'000'000});
    ASSERT_TRUE(ctx().device()->stalled().has_value());

    EXPECT_TRUE(end_run_if_device_stalled(*hubs.hub, ctx(), *shared, reported));
    EXPECT_TRUE(log.contains("Fatal: the graphics device did not finish its work within 20 s"));
    EXPECT_THAT(read_shared(*shared)->failure.value_or(""),
                HasSubstr("nothing can be drawn, the graphics device did not finish"));
    for (const auto* end : {&hubs.update, &hubs.render, &hubs.main}) {
        EXPECT_THAT(hubs.drain(*end), ElementsAre("Shutdown"));
    }
    EXPECT_FALSE(end_run_if_device_stalled(*hubs.hub, ctx(), *shared, reported));
    EXPECT_THAT(hubs.drain(hubs.render), IsEmpty());

    // Nothing more is given to the device nor waited for: each says so at once.
    last_timeout = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ctx().wait_idle().ok());
    EXPECT_EQ(ctx().device()->wait_idle(), VK_TIMEOUT);
    EXPECT_EQ(last_timeout.load(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // The device only seemed stalled: its work is waited for before the fixture ends it.
    never_ends = false;
    EXPECT_EQ(ctx().device()->fns().vkDeviceWaitIdle(ctx().device()->handle()), VK_SUCCESS);
}

}  // namespace
}  // namespace core::engine
