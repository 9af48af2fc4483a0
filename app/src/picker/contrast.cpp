/*
 * Computes luminance and contrast from colour channels in the range 0 to 1, undoing the sRGB curve
 * on each channel before weighting it.
 */
#include "picker/contrast.h"

#include <algorithm>
#include <cmath>

namespace drelvane {

namespace {

float linear(float c) {
    return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

float relative_luminance(const core::base::Rgba& color) {
    return 0.2126f * linear(color[0]) + 0.7152f * linear(color[1]) + 0.0722f * linear(color[2]);
}

bool is_dark_color(const core::base::Rgba& color) {
    // Mid grey (0.5, 0.5, 0.5) counts as dark: its luminance is about 0.21.
    return relative_luminance(color) < 0.5f;
}

float contrast_ratio(const core::base::Rgba& a, const core::base::Rgba& b) {
    const float la = relative_luminance(a);
    const float lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

}  // namespace drelvane
