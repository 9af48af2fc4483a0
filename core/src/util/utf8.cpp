/*
 * Converts text between UTF-8, code points and UTF-16, putting U+FFFD in place of input it cannot
 * decode. The functions that read UTF-8 share sequence_length as their judge of well-formed input:
 * a nonzero result is the step to the next sequence, and 0 makes the decoders replace one byte and
 * is_valid_utf8 return false. utf8_to_utf16 goes through utf8_code_points, while utf16_to_utf8
 * pairs surrogates itself.
 */
#include "util/utf8.h"

#include <cstddef>
#include <cstdint>

namespace core::util {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `at`, or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // These bounds hold for the second byte alone; some lead bytes narrow them below, while later
    // bytes may span 0x80 to 0xBF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // This test has to precede the reads below, which would otherwise run past the end on a
    // cut-off sequence.
    if (at + length > bytes.size()) {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = sequence_length(bytes, at);
        if (length == 0) {
            text += kReplacement;
            // Moving on by a single byte lets decoding pick up again at the next valid lead. An
            // input ending in E2 82 therefore gives two U+FFFD, one for each byte.
            ++at;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

std::u32string utf8_code_points(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = sequence_length(bytes, at);
        if (length == 0) {
            out.push_back(U'\uFFFD');
            ++at;
            continue;
        }
        const auto lead = static_cast<std::uint8_t>(bytes[at]);
        // The mask drops the length marker of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        // ASCII is taken whole, as the mask for length 1 would lose a bit. E2 82 AC gives 0x2,
        // then 0x82, then 0x20AC.
        char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            code = (code << 6) | (static_cast<std::uint8_t>(bytes[at + i]) & 0x3Fu);
        }
        out.push_back(code);
        at += length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequence_length(bytes, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::u16string utf8_to_utf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (const char32_t code : utf8_code_points(bytes)) {
        if (code < 0x10000) {
            out.push_back(static_cast<char16_t>(code));
        } else {
            // U+1F600 leaves 0xF600, whose top bits 0x3D give D83D and low ten bits 0x200 give
            // DE00.
            const char32_t above = code - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (above >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (above & 0x3FF)));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto put = [&](char32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    };
    const auto is_high = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto is_low = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end falls through to the U+FFFD branch.
        if (is_high(unit) && at + 1 < text.size() && is_low(text[at + 1])) {
            put(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                (static_cast<char32_t>(text[at + 1]) - 0xDC00));
            ++at;
        } else if (is_high(unit) || is_low(unit)) {
            put(U'\uFFFD');
        } else {
            put(unit);
        }
    }
    return out;
}

}  // namespace core::util
