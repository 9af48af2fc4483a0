/*
 * Derives a stable 64-bit id for a chunk from where it lies and how large it is. chunk_cache_key
 * reduces the floats to four 32-bit words, lays them out as bytes and passes them to siphash,
 * which mixes them eight bytes at a time through load_le. Chunks whose integer corner sums and
 * size agree get the same id, however the sum is split between origin and corner.
 */
#include "base/chunk_manager/chunk_cache_key.h"

#include <bit>

#include "util/saturating.h"

namespace core::base {
namespace {

// n must be at most 8, since a larger shift would leave the 64-bit range; n = 0 gives 0.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        v |= std::uint64_t{p[i]} << (8 * i);
    }
    return v;
}

}  // namespace

std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::span<const std::uint8_t> bytes) {
    std::uint64_t v0 = 0x736f6d6570736575ull ^ k0;
    std::uint64_t v1 = 0x646f72616e646f6dull ^ k1;
    std::uint64_t v2 = 0x6c7967656e657261ull ^ k0;
    std::uint64_t v3 = 0x7465646279746573ull ^ k1;
    const auto round = [&] {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    };
    const auto compress = [&](std::uint64_t m) {
        v3 ^= m;
        for (int i = 0; i < c_rounds; ++i) {
            round();
        }
        v0 ^= m;
    };
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        compress(load_le(bytes.data() + i, 8));
    }
    // The final block holds the up to seven leftover bytes, with the length modulo 256 in its top
    // byte, so the two never overlap. For 16 bytes nothing is left over and the block is 16 << 56.
    compress(load_le(bytes.data() + whole, bytes.size() - whole) |
             std::uint64_t{static_cast<std::uint8_t>(bytes.size())} << 56);
    v2 ^= 0xff;
    for (int i = 0; i < d_rounds; ++i) {
        round();
    }
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t chunk_cache_key(std::array<float, 3> origin, std::array<float, 3> min_corner,
                              float size) {
    const auto i32 = [](float v) { return util::saturating_cast<std::int32_t>(v); };
    const auto sum = [&](int a) {
        // Each float is truncated before adding, so 0.6 + 0.6 gives 0, not 1. The addition is
        // unsigned because signed overflow would be undefined.
        return static_cast<std::uint32_t>(i32(origin[a])) +
               static_cast<std::uint32_t>(i32(min_corner[a]));
    };
    const std::array<std::uint32_t, 4> words{sum(0), sum(1), sum(2),
                                             static_cast<std::uint32_t>(i32(size))};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t w = 0; w < words.size(); ++w) {
        for (std::size_t b = 0; b < 4; ++b) {
            // Shifting out the bytes fixes their order whatever the host's: 0x01020304 becomes 04
            // 03 02 01.
            bytes[4 * w + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
        }
    }
    return siphash(1, 3, 0, 0, bytes);
}

}  // namespace core::base
