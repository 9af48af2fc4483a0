#include "vulkan/one_time_commands.h"

#include "support/fake_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using korvel_test::fake_handle;
using korvel_test::FakeVulkan;

// Every step of a one-time submission that can fail hands its code back instead of stopping
// the thread, records nothing after it, and frees its command buffer once nothing can run it:
// a failed wait asks the submission's own fence once more, and only an end that stays unseen
// on a device that is not lost keeps the buffer and fence, and counts the device as stalled.
// None waits for the device.
TEST(OneTimeCommands, AFailedStepIsReturnedAndTheBufferFreedOnceNothingRunsIt) {
    struct Case {
        const char* step;
        VkResult FakeVulkan::*result;
        std::vector<VkResult> waits;
        std::vector<std::string> calls;
        std::size_t kept = 0;
    };
    const std::vector<std::string> all = {
        "vkAllocateCommandBuffers 101", "vkBeginCommandBuffer 101", "record",
        "vkEndCommandBuffer 101",       "vkCreateFence 102",        "vkQueueSubmit 101",
        "vkWaitForFences 102",          "vkFreeCommandBuffers 101", "vkDestroyFence 102"};
    const auto edited = [&](std::initializer_list<std::size_t> dropped,
                            std::initializer_list<std::pair<std::size_t, std::string>> added) {
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (const auto& [at, call] : added) {
                if (at == i) {
                    kept.push_back(call);
                }
            }
            if (std::find(dropped.begin(), dropped.end(), i) == dropped.end()) {
                kept.push_back(all[i]);
            }
        }
        return kept;
    };
    const std::string retry = "vkWaitForFences 102";
    const Case cases[] = {
        {"none", nullptr, {}, all},
        {"allocate", &FakeVulkan::allocate_commands_result, {}, {}},
        {"begin", &FakeVulkan::begin_result, {}, edited({2, 3, 4, 5, 6, 8}, {})},
        {"end", &FakeVulkan::end_result, {}, edited({4, 5, 6, 8}, {})},
        {"fence", &FakeVulkan::create_fence_result, {}, edited({4, 5, 6, 8}, {})},
        {"submit", &FakeVulkan::submit_result, {}, edited({6}, {})},
        // The second wait sees the end (or the lost device): nothing runs the buffer any more.
        {"wait, then seen", nullptr, {VK_ERROR_DEVICE_LOST}, edited({}, {{7, retry}})},
        {"wait, device lost",
         nullptr,
         {VK_ERROR_DEVICE_LOST, VK_ERROR_DEVICE_LOST},
         edited({}, {{7, retry}})},
        {"wait, end unseen",
         nullptr,
         {VK_ERROR_DEVICE_LOST, VK_TIMEOUT},
         edited({7, 8}, {{7, retry}}),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        FakeVulkan vk;
        auto device = vk.make_device();
        auto pool = core::vulkan::CommandPool::create(device, 0);
        ASSERT_TRUE(pool.ok());
        if (c.result != nullptr) {
            vk.*c.result = VK_ERROR_DEVICE_LOST;
        }
        vk.fence_wait_results.assign(c.waits.begin(), c.waits.end());
        vk.calls.clear();

        const core::vulkan::Queue queue{fake_handle<VkQueue>(7), 0};
        const core::util::Result<void> outcome = core::vulkan::run_single_time_commands(
            *pool, queue, [&](const core::vulkan::CommandRecorder& commands) {
                EXPECT_EQ(commands.handle(), fake_handle<VkCommandBuffer>(101));
                vk.calls.push_back("record");
            });
        EXPECT_EQ(vk.calls, c.calls);
        EXPECT_EQ(pool->kept_count(), c.kept);
        EXPECT_EQ(device->idle_waits(), 0u);
        if (c.result == nullptr && c.waits.empty()) {
            EXPECT_TRUE(outcome.ok());
        } else {
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error().vk_code(), VK_ERROR_DEVICE_LOST);
        }
        EXPECT_EQ(device->stalled().has_value(), c.kept > 0);
        if (c.kept > 0) {
            // An end still unseen counts the device as stalled: its work may run on, so
            // nothing is destroyed under it, the kept fence and the pool neither.
            vk.calls.clear();
            pool = core::util::Error::text("released");
            EXPECT_EQ(vk.calls, std::vector<std::string>{});
        }
    }
}

}  // namespace
