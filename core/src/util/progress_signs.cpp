#include "util/progress_signs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace core::util {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> signs{0};

struct RecentGaps {
    std::mutex mutex;
    std::array<std::chrono::nanoseconds, kRecentProgressSigns> gaps{};  // guarded by mutex
    std::size_t next = 0;                                               // guarded by mutex
    bool any = false;                                                   // guarded by mutex
    Clock::time_point last;                                             // guarded by mutex
};

RecentGaps& recent() {
    static RecentGaps gaps;
    return gaps;
}

void note(Clock::time_point now, bool count_gap) {
    RecentGaps& r = recent();
    {
        std::lock_guard lock(r.mutex);
        if (r.any && count_gap) {
            const Clock::duration gap = std::max(now - r.last, Clock::duration::zero());
            r.gaps[r.next] = gap > kLongestStep ? Clock::duration::zero() : gap;
            r.next = (r.next + 1) % r.gaps.size();
        }
        r.any = true;
        r.last = now;
    }
    signs.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void note_progress() {
    note_progress_at(Clock::now());
}

void note_progress_at(Clock::time_point now) {
    note(now, true);
}

void note_progress_after_wait() {
    note_progress_after_wait_at(Clock::now());
}

void note_progress_after_wait_at(Clock::time_point now) {
    note(now, false);
}

std::uint64_t progress_signs() {
    return signs.load(std::memory_order_relaxed);
}

std::chrono::nanoseconds longest_recent_progress_gap() {
    RecentGaps& r = recent();
    std::lock_guard lock(r.mutex);
    return *std::max_element(r.gaps.begin(), r.gaps.end());
}

}  // namespace core::util
