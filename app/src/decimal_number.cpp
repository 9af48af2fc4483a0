/*
 * Parses text into a float in three steps: strip the sign, try the special words, then check the
 * number against a strict grammar before converting it. The digits kept from the grammar check
 * later decide whether an out-of-range value becomes infinity or zero.
 */
#include "decimal_number.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace drelvane {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The digits of a number that passed the grammar, for telling an overflow from an underflow.
struct NumberShape {
    // Both are views into the parsed text, which must outlive the shape.
    std::string_view whole;
    std::string_view fraction;
    std::int64_t exponent = 0;  // saturated
};

std::optional<NumberShape> match_number(std::string_view text) {
    NumberShape shape;
    std::size_t i = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
    }
    shape.whole = text.substr(0, i);
    if (i < text.size() && text[i] == '.') {
        const std::size_t start = ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
        }
        shape.fraction = text.substr(start, i - start);
    }
    // Accepts "2." and ".5" but rejects a lone "." and empty text.
    if (shape.whole.empty() && shape.fraction.empty()) {
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        if (i == text.size()) {
            return std::nullopt;
        }
        for (; i < text.size() && is_digit(text[i]); ++i) {
            // Stops growing at ten digits at most, far inside 64 bits, while the loop still
            // consumes the remaining digits.
            if (shape.exponent < 1'000'000'000) {
                shape.exponent = shape.exponent * 10 + (text[i] - '0');
            }
        }
        if (negative) {
            shape.exponent = -shape.exponent;
        }
    }
    // Leftover text such as the x in "1x" rejects the whole input.
    if (i != text.size()) {
        return std::nullopt;
    }
    return shape;
}

// Whether a number the conversion called out of range is too large (else too small): the
// power of ten of its first significant digit decides.
bool overflows(const NumberShape& shape) {
    const std::string digits = std::string(shape.whole) + std::string(shape.fraction);
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return false;
    }
    // For "0.001e50" the digits are 0001 with the first non-zero at 3, so 1 - 3 - 1 + 50 = 47: too
    // large. "1e-60" gives -60: too small.
    const auto power = static_cast<std::int64_t>(shape.whole.size()) -
                       static_cast<std::int64_t>(first) - 1 + shape.exponent;
    return power > 0;
}

}  // namespace

std::optional<float> parse_decimal_f32(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    // Removed here because from_chars takes no plus sign; a second sign, as in "+-1", then fails
    // the grammar.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const std::string word = ascii_lower(body);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (word == "inf" || word == "infinity") {
        return negative ? -kInf : kInf;
    }
    if (word == "nan") {
        return std::numeric_limits<float>::quiet_NaN();
    }
    const auto shape = match_number(body);
    if (!shape) {
        return std::nullopt;
    }
    float value = 0.0f;
    const auto [end, error] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // from_chars leaves the value untouched in this case, so it is set here.
    if (error == std::errc::result_out_of_range) {
        value = overflows(*shape) ? kInf : 0.0f;
    } else if (error != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    // Applied last, so infinity and zero take the sign too: "-1e-60" gives negative zero.
    return negative ? -value : value;
}

}  // namespace drelvane
