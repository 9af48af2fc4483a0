#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace core::vulkan {

// At most this many retired preview targets are kept for reuse (once old enough to trim).
inline constexpr std::size_t TARGET_POOL_LIMIT = 6;

// What the pool's choices look at in one pooled target.
struct PoolSlot {
    std::uint64_t retired_at = 0;  // frame_counter when it was retired
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Whether a target retired at `retired_at` can no longer be in use by a frame in flight.
// Below the delay only targets retired at 0 count, as the counter cannot go back further.
bool pooled_target_settled(std::uint64_t retired_at, std::uint64_t frame_counter);

// The first settled slot of that size, in pool order.
std::optional<std::size_t> reusable_pool_slot(std::span<const PoolSlot> pool, std::uint32_t width,
                                              std::uint32_t height, std::uint64_t frame_counter);

// The slot to destroy next while the pool is above TARGET_POOL_LIMIT: the settled one retired
// earliest, the front-most among equals. None when the pool is within the limit or no slot
// has settled.
std::optional<std::size_t> pool_slot_to_trim(std::span<const PoolSlot> pool,
                                             std::uint64_t frame_counter);

}  // namespace core::vulkan
