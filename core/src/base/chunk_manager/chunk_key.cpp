/*
 * Answers geometric questions about chunk cubes: how far a centre is from a point, and in which of
 * 26 directions one cube touches another. The cubes may differ in size, so neighbor_index compares
 * intervals per axis instead of corner offsets.
 */
#include "base/chunk_manager/chunk_key.h"

namespace core::base {

float chunk_distance_sq(const ChunkKey& k, std::array<float, 3> p) {
    const float half = static_cast<float>(k.size) * 0.5f;
    const float dx = static_cast<float>(k.x) + half - p[0];
    const float dy = static_cast<float>(k.y) + half - p[1];
    const float dz = static_cast<float>(k.z) + half - p[2];
    return (dx * dx + dy * dy) + dz * dz;
}

std::optional<std::uint32_t> neighbor_index(const ChunkKey& a, const ChunkKey& b) {
    // 64-bit ends, so keys near the i32 limits compare without wrapping.
    const auto axis = [](std::int64_t amin, std::int64_t asize, std::int64_t bmin,
                         std::int64_t bsize) -> std::optional<int> {
        if (bmin == amin + asize) {
            return 1;
        }
        if (bmin + bsize == amin) {
            return -1;
        }
        // Overlapping intervals count as 0 even when the sizes differ, so a small chunk against a
        // large face still gets that face's direction.
        if (bmin < amin + asize && bmin + bsize > amin) {
            return 0;
        }
        return std::nullopt;
    };
    const auto dx = axis(a.x, a.size, b.x, b.size);
    const auto dy = axis(a.y, a.size, b.y, b.size);
    const auto dz = axis(a.z, a.size, b.z, b.size);
    if (!dx || !dy || !dz || (*dx == 0 && *dy == 0 && *dz == 0)) {
        return std::nullopt;
    }
    // Reads the three steps as base-3 digits; the centre would be 13, so higher numbers move down
    // by one. Steps (1, 0, 0) give 18 + 3 + 1 = 22, hence 21.
    const int n = 9 * (*dx + 1) + 3 * (*dy + 1) + (*dz + 1);
    return static_cast<std::uint32_t>(n > 13 ? n - 1 : n);
}

}  // namespace core::base
