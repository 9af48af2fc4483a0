#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace core::base {

// Where a text block sits in its box: a set of flags.
struct TextAlign {
    static constexpr std::uint32_t kLeft = 1;
    static constexpr std::uint32_t kRight = 2;
    static constexpr std::uint32_t kCenter = 4;
    static constexpr std::uint32_t kTop = 8;
    static constexpr std::uint32_t kBottom = 16;

    std::uint32_t bits = 0;

    static constexpr TextAlign left() { return {kLeft}; }
    static constexpr TextAlign right() { return {kRight}; }
    static constexpr TextAlign center() { return {kCenter}; }
    static constexpr TextAlign top() { return {kTop}; }
    static constexpr TextAlign bottom() { return {kBottom}; }

    constexpr bool has(std::uint32_t flag) const { return (bits & flag) != 0; }
    constexpr TextAlign operator|(TextAlign other) const { return {bits | other.bits}; }
    bool operator==(const TextAlign&) const = default;

    // "Left | Top", "Center | 0x40", "0x0": the names of the set flags in the order above,
    // then any other bits in hexadecimal.
    std::string to_string() const;
    // The text form back: names (exact case) and 0x numbers separated by '|'; an empty text
    // is the empty set, an empty part or an unknown name an error.
    static util::Result<TextAlign> from_str(std::string_view text);
};

}  // namespace core::base
