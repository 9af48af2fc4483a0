#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace core::base {

// SipHash with c compression and d finalisation rounds over `bytes`, keyed by (k0, k1).
std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::span<const std::uint8_t> bytes);

// A chunk's id: SipHash-1-3 with zero keys over the little-endian i32 corner sums and size,
// each float truncated toward zero with saturation, the sums wrapping.
std::uint64_t chunk_cache_key(std::array<float, 3> origin, std::array<float, 3> min_corner,
                              float size);

}  // namespace core::base
