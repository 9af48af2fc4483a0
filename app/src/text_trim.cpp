/*
 * Strips white space from both ends of a UTF-8 view: one helper measures the space character at an
 * end, and the trim cuts that many bytes and asks again until the answer is 0. Nothing is copied,
 * so the result points into the caller's bytes.
 */
#include "text_trim.h"

#include <array>

namespace drelvane {

namespace {

// The multi-byte members of White_Space.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(char c) {
    // The range runs from 0x09 to 0x0D, so line feed, vertical tab and form feed count too.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the white-space character that `text` starts with (at_end: ends with), 0 if none.
std::size_t space_length(std::string_view text, bool at_end) {
    if (text.empty()) {
        return 0;
    }
    if (is_ascii_space(at_end ? text.back() : text.front())) {
        return 1;
    }
    auto matches = [&](std::string_view space) {
        return at_end ? text.ends_with(space) : text.starts_with(space);
    };
    // Each entry starts with a lead byte, so in valid UTF-8 a match at the end is a whole
    // character.
    for (std::string_view space : kWideSpaces) {
        if (matches(space)) {
            return space.size();
        }
    }
    return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = space_length(text, false)) {
        text.remove_prefix(n);
    }
    while (std::size_t n = space_length(text, true)) {
        text.remove_suffix(n);
    }
    return text;
}

}  // namespace drelvane
