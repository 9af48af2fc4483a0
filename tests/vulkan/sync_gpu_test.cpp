/*
 * Checks that a fence starts in the state asked for and that reset clears it, and that a semaphore
 * can be created.
 */
#include "support/vulkan_fixture.h"

#include "vulkan/command_buffer.h"
#include "vulkan/render_pass.h"
#include "vulkan/sync.h"

#include <gtest/gtest.h>

namespace {

using core::vulkan::Fence;
using core::vulkan::Semaphore;

class SyncGpuTest : public korvel_test::VulkanFixture {};

TEST_F(SyncGpuTest, SignalledFenceWaitsAtOnceAndResets) {
    auto fence = Fence::create(device(), true);
    ASSERT_TRUE(fence.ok());
    // Nothing is submitted in this test, so only a fence created as signalled can end this wait.
    // The status calls below read the state without blocking.
    EXPECT_TRUE(fence->wait().ok());
    EXPECT_EQ(device()->fns().vkGetFenceStatus(device()->handle(), fence->handle()), VK_SUCCESS);
    ASSERT_TRUE(fence->reset().ok());
    EXPECT_EQ(device()->fns().vkGetFenceStatus(device()->handle(), fence->handle()), VK_NOT_READY);

    auto unsignalled = Fence::create(device(), false);
    ASSERT_TRUE(unsignalled.ok());
    EXPECT_EQ(device()->fns().vkGetFenceStatus(device()->handle(), unsignalled->handle()),
              VK_NOT_READY);
    EXPECT_TRUE(Semaphore::create(device()).ok());
}

}  // namespace
