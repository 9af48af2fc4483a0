#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "util/saturating.h"

namespace core::base {

// Layout of a body feature list: an 8-float header (bounds minimum, bounds maximum, feature
// count, data length) followed by one 20-float record per feature.
inline constexpr std::size_t kBodyHeaderFloats = 8;
inline constexpr std::size_t kBodyFeatureFloats = 20;

inline constexpr std::size_t kBodyHeaderCount = 6;
inline constexpr std::size_t kBodyHeaderDataLength = 7;

// Offsets within one feature record.
inline constexpr std::size_t kFeatureCentre = 0;
inline constexpr std::size_t kFeatureSize = 3;
inline constexpr std::size_t kFeatureRows = 6;  // three rows of three: local u, v, w
inline constexpr std::size_t kFeatureBlend = 15;
inline constexpr std::size_t kFeatureSubtract = 16;
inline constexpr std::size_t kFeatureType = 17;
inline constexpr std::size_t kFeatureBoundRadius = 18;
inline constexpr std::size_t kFeatureGroup = 19;

inline constexpr std::size_t body_feature_offset(std::size_t index) {
    return kBodyHeaderFloats + kBodyFeatureFloats * index;
}

// The count the header claims (0 for a list too short to hold a count).
inline std::uint64_t body_header_count(std::span<const float> list) {
    if (list.size() < kBodyHeaderFloats + 1) {
        return 0;
    }
    return util::saturating_cast<std::uint64_t>(list[kBodyHeaderCount]);
}

// How many features can be read: the header's count, cut where the list ends.
inline std::size_t body_feature_count(std::span<const float> list) {
    const std::uint64_t claimed = body_header_count(list);
    const std::size_t stored = list.size() < kBodyHeaderFloats
                                   ? 0
                                   : (list.size() - kBodyHeaderFloats) / kBodyFeatureFloats;
    return claimed < stored ? static_cast<std::size_t>(claimed) : stored;
}

// Same length, and every readable feature equal field by field (the header is not compared).
bool body_features_equal(std::span<const float> a, std::span<const float> b);

}  // namespace core::base
