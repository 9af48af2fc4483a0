/*
 * Chooses which pooled target to reuse and which to destroy, from plain records of size and
 * retirement frame. Both choices share one settled test and leave the pool alone; they return an
 * index that holds only until the caller changes the pool.
 */
#include "vulkan/target_pool.h"

#include "vulkan/render_object.h"

namespace core::vulkan {

bool pooled_target_settled(std::uint64_t retired_at, std::uint64_t frame_counter) {
    // Guards the unsigned subtraction against wrapping. With a delay of N frames, a target retired
    // at 10 settles once the counter reaches 10 + N.
    const std::uint64_t limit =
        frame_counter >= RELEASE_DELAY_FRAMES ? frame_counter - RELEASE_DELAY_FRAMES : 0;
    return retired_at <= limit;
}

std::optional<std::size_t> reusable_pool_slot(std::span<const PoolSlot> pool, std::uint32_t width,
                                              std::uint32_t height, std::uint64_t frame_counter) {
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (pool[i].width == width && pool[i].height == height &&
            pooled_target_settled(pool[i].retired_at, frame_counter)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> pool_slot_to_trim(std::span<const PoolSlot> pool,
                                             std::uint64_t frame_counter) {
    // Each call names one slot, so bringing a pool of 8 down to 6 takes two removals.
    if (pool.size() <= TARGET_POOL_LIMIT) {
        return std::nullopt;
    }
    std::optional<std::size_t> oldest;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (!pooled_target_settled(pool[i].retired_at, frame_counter)) {
            continue;
        }
        if (!oldest || pool[i].retired_at < pool[*oldest].retired_at) {
            oldest = i;
        }
    }
    return oldest;
}

}  // namespace core::vulkan
