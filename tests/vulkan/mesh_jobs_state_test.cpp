#include "vulkan/mesh_jobs_state.h"

#include "support/fake_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvel_test::fake_handle;
using korvel_test::FakeVulkan;

// A compute submission whose wait fails is released only once nothing can run it: a second,
// bounded wait that sees its end (or a lost device) frees it; an end still unseen leaves its
// buffer allocated and hands its fence to the pool, which releases both when it goes.
TEST(SubmittedCompute, AFailedWaitReleasesTheSubmissionOnlyOnceNothingRunsIt) {
    struct Case {
        const char* name;
        std::vector<VkResult> waits;
        bool kept;
    };
    const Case cases[] = {
        {"seen", {}, false},
        {"seen at the second wait", {VK_ERROR_DEVICE_LOST}, false},
        {"device lost", {VK_ERROR_DEVICE_LOST, VK_ERROR_DEVICE_LOST}, false},
        {"end unseen", {VK_ERROR_DEVICE_LOST, VK_TIMEOUT}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVulkan vk;
        auto device = vk.make_device();
        auto pool = core::vulkan::CommandPool::create(device, 0);
        ASSERT_TRUE(pool.ok());
        {
            auto submission = core::vulkan::SubmittedCompute::begin(*pool);
            ASSERT_TRUE(submission.ok());
            ASSERT_TRUE(submission->submit({fake_handle<VkQueue>(7), 0}).ok());
            vk.fence_wait_results.assign(c.waits.begin(), c.waits.end());
            vk.calls.clear();
            EXPECT_EQ(submission->wait(*pool).ok(), c.waits.empty());
        }
        EXPECT_EQ(pool->kept_count(), c.kept ? 1u : 0u);
        EXPECT_EQ(vk.calls_of("vkFreeCommandBuffers").size(), c.kept ? 0u : 1u);
        EXPECT_EQ(vk.calls_of("vkDestroyFence").size(), c.kept ? 0u : 1u);
        EXPECT_EQ(device->idle_waits(), 0u);
    }
}

}  // namespace
