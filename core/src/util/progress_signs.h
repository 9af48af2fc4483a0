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

// A wait for work already handed to the driver (a fence, a present that waits for its frame)
// that the device's own bound limits: past the bound the device counts as stalled. It gives
// no sign however long it takes, so whoever waits for the waiting thread with a deadline
// allows it that bound first: a frame that is slow but within it (a software driver compiling
// shaders under load) is not taken for a hold.
class BoundedWait {
  public:
    explicit BoundedWait(std::chrono::nanoseconds bound);
    ~BoundedWait();
    BoundedWait(const BoundedWait&) = delete;
    BoundedWait& operator=(const BoundedWait&) = delete;

  private:
    std::chrono::nanoseconds bound_;
};
// The longest bound among the waits under way on any thread; zero while there is none.
std::chrono::nanoseconds longest_bounded_wait();

}  // namespace core::util
