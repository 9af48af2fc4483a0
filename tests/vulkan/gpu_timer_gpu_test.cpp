/*
 * Takes a timer slot through its whole life on a real queue: begin and end are recorded, the
 * commands run, mark_submitted makes the slot pending, and read_ms gives the time and clears it.
 * The slot number ties these calls together, and a step out of turn must leave the slot unchanged.
 */
#include <gtest/gtest.h>

#include "support/vulkan_fixture.h"
#include "vulkan/gpu_timer.h"
#include "vulkan/one_time_commands.h"

namespace core::vulkan {
namespace {

using GpuTimerGpu = korvel_test::VulkanFixture;

TEST_F(GpuTimerGpu, MeasuresASubmittedSlotOnce) {
    std::optional<GpuTimer> timer =
        GpuTimer::create(*instance(), gpu().physical_device, device(), queue().family_index);
    ASSERT_TRUE(timer.has_value()) << "lavapipe has timestamps";

    // Not pending: nothing, and the flags stay as they were.
    EXPECT_FALSE(timer->read_ms(2).has_value());
    EXPECT_FALSE(timer->pending(2));
    EXPECT_FALSE(timer->end_written(2));

    VkCommandBuffer commands = *begin_single_time_commands(command_pool());
    timer->begin(commands, 2);
    timer->end(commands, 2);
    timer->begin(commands, 8);  // outside the slots: ignored
    timer->end(commands, 8);
    EXPECT_TRUE(end_single_time_commands(command_pool(), queue(), commands).ok());
    EXPECT_TRUE(timer->end_written(2));
    // Writing the end is not enough to make a slot pending; that waits for mark_submitted.
    EXPECT_FALSE(timer->pending(2));

    timer->mark_submitted(2);
    timer->mark_submitted(3);  // its end was never written
    EXPECT_TRUE(timer->pending(2));
    EXPECT_FALSE(timer->pending(3));

    std::optional<float> ms = timer->read_ms(2);
    ASSERT_TRUE(ms.has_value());
    EXPECT_GE(*ms, 0.0f);
    EXPECT_FALSE(timer->pending(2));
    // The first read used up the result, so a second finds nothing until the slot is submitted
    // again.
    EXPECT_FALSE(timer->read_ms(2).has_value());
    EXPECT_FALSE(timer->read_ms(8).has_value());
}

TEST_F(GpuTimerGpu, NoTimerForAFamilyThatDoesNotExist) {
    EXPECT_FALSE(GpuTimer::create(*instance(), gpu().physical_device, device(), 1000).has_value());
}

}  // namespace
}  // namespace core::vulkan
