#pragma once

#include <cstdint>

namespace core::base {

// The glyph a character is drawn with: printable ASCII and the private use area map to
// themselves, everything else to the fallback box (0).
constexpr std::uint32_t glyph_key(char32_t c) {
    const auto code = static_cast<std::uint32_t>(c);
    if ((code >= 32 && code <= 126) || (code >= 0xE000 && code <= 0xF8FF)) {
        return code;
    }
    return 0;
}

}  // namespace core::base
