/*
 * Keeps a process-wide count of progress signs, a ring of the latest gaps between them, and the
 * bounds of the waits under way. Signs of both kinds go through one function that updates the ring
 * under its mutex and then raises an atomic count, which can be read without locking. Bounded
 * waits register on construction and leave on destruction, under a mutex of their own.
 */
#include "util/progress_signs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <set>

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
            // Threads read the clock before taking the lock, so a sign taken at 5 ms can arrive
            // after one taken at 7 ms; its gap of -2 ms becomes zero.
            const Clock::duration gap = std::max(now - r.last, Clock::duration::zero());
            // A pause is stored as zero instead of being skipped, so it still pushes the oldest
            // gap out of the ring.
            r.gaps[r.next] = gap > kLongestStep ? Clock::duration::zero() : gap;
            r.next = (r.next + 1) % r.gaps.size();
        }
        r.any = true;
        r.last = now;
    }
    signs.fetch_add(1, std::memory_order_relaxed);
}

struct BoundedWaits {
    std::mutex mutex;
    // A multiset, since several threads may wait with the same bound at once.
    std::multiset<std::chrono::nanoseconds> bounds;  // guarded by mutex
};

BoundedWaits& bounded_waits() {
    static BoundedWaits waits;
    return waits;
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
    // Slots not yet filled hold zero, so they never raise the maximum.
    return *std::max_element(r.gaps.begin(), r.gaps.end());
}

BoundedWait::BoundedWait(std::chrono::nanoseconds bound) : bound_(bound) {
    BoundedWaits& w = bounded_waits();
    std::lock_guard lock(w.mutex);
    w.bounds.insert(bound_);
}

BoundedWait::~BoundedWait() {
    BoundedWaits& w = bounded_waits();
    std::lock_guard lock(w.mutex);
    // Erasing through the iterator removes one entry; erasing by value would also remove equal
    // bounds of other waits.
    w.bounds.erase(w.bounds.find(bound_));
}

std::chrono::nanoseconds longest_bounded_wait() {
    BoundedWaits& w = bounded_waits();
    std::lock_guard lock(w.mutex);
    return w.bounds.empty() ? std::chrono::nanoseconds::zero() : *w.bounds.rbegin();
}

}  // namespace core::util
