/*
 * Frees retired objects from the front of the queue, oldest first, once their frame is old enough.
 */
#include "vulkan/release_queue.h"

namespace core::vulkan {

void ReleaseQueue::release_due(std::uint64_t frame_counter) {
    // The first test keeps the unsigned subtraction from wrapping; an entry retired at 10 goes at
    // 14.
    while (!entries_.empty() && frame_counter >= RELEASE_DELAY_FRAMES &&
           entries_.front().retired_at <= frame_counter - RELEASE_DELAY_FRAMES) {
        entries_.pop_front();
    }
}

void ReleaseQueue::clear() {
    // Oldest first, as a drain would.
    while (!entries_.empty()) {
        entries_.pop_front();
    }
}

std::optional<std::uint64_t> ReleaseQueue::oldest_frame() const {
    if (entries_.empty()) {
        return std::nullopt;
    }
    return entries_.front().retired_at;
}

}  // namespace core::vulkan
