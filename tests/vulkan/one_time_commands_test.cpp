#include "vulkan/one_time_commands.h"

#include "support/fake_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using korvel_test::fake_handle;
using korvel_test::FakeVulkan;

// Every step of a one-time submission that can fail hands its code back instead of stopping
// the thread, records nothing after it, and leaves no command buffer behind.
TEST(OneTimeCommands, AFailedStepIsReturnedAndTheBufferFreed) {
    struct Case {
        const char* step;
        VkResult FakeVulkan::*result;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> all = {
        "vkAllocateCommandBuffers 101", "vkBeginCommandBuffer 101", "record",
        "vkEndCommandBuffer 101",       "vkQueueSubmit 101",        "vkQueueWaitIdle 7",
        "vkFreeCommandBuffers 101"};
    const auto without = [&](std::initializer_list<std::size_t> dropped) {
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (std::find(dropped.begin(), dropped.end(), i) == dropped.end()) {
                kept.push_back(all[i]);
            }
        }
        return kept;
    };
    const Case cases[] = {
        {"none", nullptr, all},
        {"allocate", &FakeVulkan::allocate_commands_result, {}},
        {"begin", &FakeVulkan::begin_result, without({2, 3, 4, 5})},
        {"end", &FakeVulkan::end_result, without({4, 5})},
        {"submit", &FakeVulkan::submit_result, without({5})},
        {"wait", &FakeVulkan::queue_wait_result, all},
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
        vk.calls.clear();

        const core::vulkan::Queue queue{fake_handle<VkQueue>(7), 0};
        const core::util::Result<void> outcome = core::vulkan::run_single_time_commands(
            *pool, queue, [&](const core::vulkan::CommandRecorder& commands) {
                EXPECT_EQ(commands.handle(), fake_handle<VkCommandBuffer>(101));
                vk.calls.push_back("record");
            });
        EXPECT_EQ(vk.calls, c.calls);
        if (c.result == nullptr) {
            EXPECT_TRUE(outcome.ok());
        } else {
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error().vk_code(), VK_ERROR_DEVICE_LOST);
        }
    }
}

}  // namespace
