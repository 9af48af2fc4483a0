#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace core::base {

// One cubic chunk: minimum corner and edge length, world units.
struct ChunkKey {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t size = 0;
    bool operator==(const ChunkKey&) const = default;
};

struct ChunkKeyHash {
    std::size_t operator()(const ChunkKey& k) const {
        std::size_t h = std::hash<std::int32_t>{}(k.x);
        for (std::int32_t v : {k.y, k.z, k.size}) {
            h = h * 0x100000001B3ull ^ std::hash<std::int32_t>{}(v);
        }
        return h;
    }
};

// Squared distance from the key's centre to `p`, in f32 as (dx^2 + dy^2) + dz^2.
float chunk_distance_sq(const ChunkKey& k, std::array<float, 3> p);

// Index 0..25 of the direction in which `b` touches `a` (x slowest, z fastest, the centre left
// out); none when they are apart or overlap.
std::optional<std::uint32_t> neighbor_index(const ChunkKey& a, const ChunkKey& b);

}  // namespace core::base
