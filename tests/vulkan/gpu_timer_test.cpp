/*
 * Checks the tick arithmetic alone, without a device.
 */
#include <gtest/gtest.h>

#include "vulkan/gpu_timer.h"

namespace core::vulkan {
namespace {

TEST(GpuTimerTicks, MaskFromValidBits) {
    EXPECT_EQ(timestamp_mask(36), (uint64_t{1} << 36) - 1);
    EXPECT_EQ(timestamp_mask(64), ~uint64_t{0});
    EXPECT_EQ(timestamp_mask(65), ~uint64_t{0});
    EXPECT_EQ(timestamp_mask(1), 1u);
}

TEST(GpuTimerTicks, WrappedCounterGivesShortDistance) {
    const uint64_t mask = timestamp_mask(36);
    // 16 ticks lead up to the wrap at 2^36 and 16 follow it, which makes 32.
    EXPECT_EQ(timestamp_ticks((uint64_t{1} << 36) - 16, 16, mask), 32u);
    EXPECT_EQ(timestamp_ticks(100, 250, mask), 150u);
    // Bits above the valid ones are ignored.
    EXPECT_EQ(timestamp_ticks((uint64_t{1} << 40) + 5, 9, mask), 4u);
    EXPECT_EQ(timestamp_ticks(~uint64_t{0} - 1, 2, ~uint64_t{0}), 4u);
}

}  // namespace
}  // namespace core::vulkan
