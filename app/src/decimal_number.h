#pragma once

#include <optional>
#include <string_view>

namespace drelvane {

// A decimal number as the settings file and the command line write it: an optional sign, then
// digits with an optional fraction and exponent ("1", "-0.5", ".5", "2.", "1e-3"), or one of
// the words inf, infinity and nan in any case. No white space. A value beyond the f32 range is
// infinite, one too small for it zero.
std::optional<float> parse_decimal_f32(std::string_view text);

}  // namespace drelvane
