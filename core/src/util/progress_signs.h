#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace core::util {

// Signs that long work still moves: a frame done, a fence that signalled, a submission, an
// image encoded. Whoever waits for such work with a deadline counts from the last sign, so
// work that is slow but moves (a large capture under load) is not taken for work held for
// good (a hung driver). One count for the process: any thread may give a sign.
void note_progress();
// The same at a given moment of the steady clock, for tests of the gaps.
void note_progress_at(std::chrono::steady_clock::time_point now);
// A sign after a wait for work (a paused loop that slept until its next message): the time
// waited was no step, so the gap it ends is not counted.
void note_progress_after_wait();
void note_progress_after_wait_at(std::chrono::steady_clock::time_point now);
std::uint64_t progress_signs();

// The longest time between two consecutive signs among the last kRecentProgressSigns; zero
// before there were two. A deadline grows with it: where steps take long, a long wait for
// the next one is no sign of a hold. A gap longer than kLongestStep is a pause (a covered
// host, a picker out of sight), not a step, and does not count.
inline constexpr std::size_t kRecentProgressSigns = 64;
inline constexpr std::chrono::seconds kLongestStep{30};
std::chrono::nanoseconds longest_recent_progress_gap();

}  // namespace core::util
