/*
 * Feeds RaiseBackoff made-up times instead of sleeping, to pin down both sides of its limit: a
 * burst of moves makes it give up for good, while a steady trickle never does.
 */
#include "background/raise_backoff.h"

#include <gtest/gtest.h>

namespace drelvane::background {
namespace {

using namespace std::chrono_literals;
using Answer = RaiseBackoff::Answer;

TEST(RaiseBackoff, GivesUpOnTheFifthMoveWithinASecondAndStaysBackedOff) {
    RaiseBackoff backoff;
    const auto t = RaiseBackoff::Clock::time_point{} + 10s;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(backoff.on_moved(t + i * 200ms), Answer::Lower) << i;
    }
    // The moves fall at 0, 200, 400, 600 and 900 ms.
    EXPECT_EQ(backoff.on_moved(t + 900ms), Answer::BackOff);
    EXPECT_EQ(backoff.on_moved(t + 60s), Answer::Ignore);
    EXPECT_TRUE(backoff.backed_off());
}

TEST(RaiseBackoff, MovesSpreadOverTimeAreAlwaysAnswered) {
    RaiseBackoff backoff;
    const auto t = RaiseBackoff::Clock::time_point{} + 10s;
    for (int i = 0; i < 50; ++i) {
        // At this pace a second holds four moves at most: 0, 300, 600 and 900 ms.
        ASSERT_EQ(backoff.on_moved(t + i * 300ms), Answer::Lower) << i;
    }
    EXPECT_FALSE(backoff.backed_off());
}

}  // namespace
}  // namespace drelvane::background
