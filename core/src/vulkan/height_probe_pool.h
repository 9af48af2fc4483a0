#pragma once

#include <cstddef>

namespace core::vulkan {

// Height probes are never released before the context, so their number is capped; requests
// beyond what the pool can serve wait for a probe to come back.
inline constexpr std::size_t kMaxHeightProbes = 64;

// New probes for `waiting` requests that found no idle probe: one each (less whatever probe is
// neither idle nor in flight), within the cap on `total`.
constexpr std::size_t height_probes_to_create(std::size_t waiting, std::size_t total,
                                              std::size_t idle, std::size_t in_flight) {
    const std::size_t busy = idle + in_flight;
    const std::size_t unaccounted = total > busy ? total - busy : 0;
    const std::size_t wanted = waiting > unaccounted ? waiting - unaccounted : 0;
    const std::size_t room = total < kMaxHeightProbes ? kMaxHeightProbes - total : 0;
    return wanted < room ? wanted : room;
}

}  // namespace core::vulkan
