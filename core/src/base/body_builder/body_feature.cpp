/*
 * Compares two feature lists by their readable records, while bytes past the last record count
 * only through the length check.
 */
#include "base/body_builder/body_feature.h"

namespace core::base {

bool body_features_equal(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) {
        return false;
    }
    const std::size_t n = body_feature_count(a);
    if (n != body_feature_count(b)) {
        return false;
    }
    for (std::size_t i = body_feature_offset(0); i < body_feature_offset(n); ++i) {
        // A NaN field makes the lists unequal, even to themselves.
        if (!(a[i] == b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace core::base
