/*
 * Checks the rules for a pool of retired render targets: when one has settled, which one may be
 * reused for a given size, and which one to drop when the pool is over its limit. The functions
 * work on retirement frames and sizes alone, so frame numbers are simply passed in.
 */
#include "vulkan/target_pool.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using core::vulkan::PoolSlot;

TEST(TargetPoolTest, PooledTargetSettlesAfterFourFrames) {
    struct Case {
        std::uint64_t retired_at;
        std::uint64_t frame_counter;
        bool settled;
    };
    // A target settles once the frame counter is 4 past its retirement: 10 is unsettled at 13 and
    // settled at 14. Retirement frame 0 is special and counts as settled even at frame 0.
    const std::vector<Case> cases = {
        {10, 10, false}, {10, 13, false}, {10, 14, true}, {10, 100, true},
        {0, 0, true},    {0, 3, true},    {1, 3, false},  {1, 5, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::vulkan::pooled_target_settled(c.retired_at, c.frame_counter), c.settled)
            << "retired at " << c.retired_at << ", frame " << c.frame_counter;
    }
}

TEST(TargetPoolTest, ReuseTakesTheFirstSettledTargetOfTheSize) {
    const std::vector<PoolSlot> pool = {
        {10, 64, 64},  // too recent until frame 14
        {5, 64, 32},   // wrong size
        {8, 64, 64},
        {2, 64, 64},
    };
    // Slot 2 was retired at 8 and settles exactly at 12. It wins over slot 3, which is older,
    // because the search takes the first match and not the oldest. At frame 14 slot 0 has settled
    // as well and comes first.
    EXPECT_EQ(core::vulkan::reusable_pool_slot(pool, 64, 64, 12), std::optional<std::size_t>(2));
    EXPECT_EQ(core::vulkan::reusable_pool_slot(pool, 64, 64, 14), std::optional<std::size_t>(0));
    EXPECT_EQ(core::vulkan::reusable_pool_slot(pool, 64, 32, 9), std::optional<std::size_t>(1));
    EXPECT_EQ(core::vulkan::reusable_pool_slot(pool, 64, 32, 8), std::nullopt);
    EXPECT_EQ(core::vulkan::reusable_pool_slot(pool, 32, 32, 100), std::nullopt);
}

// Eight retired in the same frame stay until they settle; then the pool shrinks to six.
TEST(TargetPoolTest, TrimWaitsForSettledTargetsThenTakesTheOldest) {
    std::vector<PoolSlot> pool(8, PoolSlot{20, 16, 16});
    EXPECT_EQ(core::vulkan::pool_slot_to_trim(pool, 23), std::nullopt);
    int trimmed = 0;
    while (auto index = core::vulkan::pool_slot_to_trim(pool, 24)) {
        // Fills the gap with the last slot, so removal does not keep the order. The loop ends when
        // the pool is down to its limit.
        pool[*index] = pool.back();
        pool.pop_back();
        ++trimmed;
    }
    EXPECT_EQ(trimmed, 2);
    EXPECT_EQ(pool.size(), core::vulkan::TARGET_POOL_LIMIT);

    // The oldest settled one goes first, the front-most among equals; unsettled ones stay.
    const std::vector<PoolSlot> mixed = {
        {30, 1, 1}, {12, 1, 1}, {9, 1, 1}, {9, 2, 2}, {31, 1, 1}, {32, 1, 1}, {33, 1, 1},
    };
    // Seven slots are one over the limit. At frame 34 those retired at 30 or earlier have settled,
    // and the lowest frame, 9, is found first at index 2.
    EXPECT_EQ(core::vulkan::pool_slot_to_trim(mixed, 34), std::optional<std::size_t>(2));
    const std::vector<PoolSlot> none_settled(7, PoolSlot{33, 1, 1});
    EXPECT_EQ(core::vulkan::pool_slot_to_trim(none_settled, 34), std::nullopt);
}

}  // namespace
