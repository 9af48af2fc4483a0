#pragma once

#include "base/widget.h"

namespace drelvane {

// WCAG 2 relative luminance of the colour's red, green and blue; alpha is ignored.
float relative_luminance(const core::base::Rgba& color);
// Luminance below one half.
bool is_dark_color(const core::base::Rgba& color);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for white on black.
float contrast_ratio(const core::base::Rgba& a, const core::base::Rgba& b);

}  // namespace drelvane
