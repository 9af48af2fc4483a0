/*
 * Maps elapsed seconds to a cubic ease-out: 0.09 s gives 1 - 0.5^3 = 0.875.
 */
#include "base/state_color.h"

#include <algorithm>

namespace core::base {

float transition_progress(float seconds) {
    const float p = std::min(seconds / 0.18f, 1.0f);
    const float rest = 1.0f - p;
    return 1.0f - rest * rest * rest;
}

}  // namespace core::base
