#include "util/progress_signs.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using core::util::longest_recent_progress_gap;
using core::util::note_progress_at;

// A deadline that grows with the gaps must grow with slow steps, not with the pauses of an
// engine that had nothing to do: otherwise a host covered for an hour waits hours at the end.
TEST(ProgressSigns, ASlowStepCountsAndAPauseDoesNot) {
    auto at = std::chrono::steady_clock::now();
    const auto note = [&](std::chrono::steady_clock::duration after) {
        at += after;
        note_progress_at(at);
    };
    // Short steps push out whatever the process noted before.
    for (std::size_t i = 0; i <= core::util::kRecentProgressSigns; ++i) {
        note(1ms);
    }
    EXPECT_EQ(longest_recent_progress_gap(), 1ms);
    note(2s);
    EXPECT_EQ(longest_recent_progress_gap(), 2s);
    note(10min);
    EXPECT_EQ(longest_recent_progress_gap(), 2s) << "a pause is no step";
    note(core::util::kLongestStep);
    EXPECT_EQ(longest_recent_progress_gap(), core::util::kLongestStep);
}

// A paused loop that slept until its next message says so when it wakes: however short the
// wait, it did not make a step look slow.
TEST(ProgressSigns, AWaitForWorkIsNoGap) {
    auto at = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i <= core::util::kRecentProgressSigns; ++i) {
        at += 1ms;
        note_progress_at(at);
    }
    at += 20s;
    core::util::note_progress_after_wait_at(at);
    at += 3ms;
    note_progress_at(at);
    EXPECT_EQ(longest_recent_progress_gap(), 3ms);
}

}  // namespace
