/*
 * Turns one text line into path segments, an ink box and a fixed-size shader block. The line is
 * split into tokens, the numbers behind each letter are gathered and applied as one command, and
 * the resulting segments are then measured and packed. uv_bounds reads a packed block back by
 * walking codes and values in step, so packing and reading must agree on how many floats a code
 * takes; both ask value_count.
 */
#include "base/svg/svg_path.h"

#include <glm/common.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "util/panic.h"
#include "util/saturating.h"

namespace core::base {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The token must not be empty, which split_tokens ensures. A leading '+' does not count as
// numeric, so "+5" ends the number list of a command.
bool looks_numeric(std::string_view token) {
    const char c = token.front();
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The whole token as a float, or nothing. Out-of-range magnitudes become infinity or zero
// instead of failing, so "1e50" still reads as a (huge) number.
std::optional<float> parse_float(std::string_view token) {
    const char* first = token.data();
    const char* last = first + token.size();
    float value = 0.0f;
    auto [end, ec] = std::from_chars(first, last, value);
    // Trailing characters reject the whole token, so "12px" is no number. An out-of-range number
    // still passes here, because from_chars consumes its full text before reporting the error.
    if (end != last) {
        return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range) {
        // The float error does not tell too large from too small, so the value is read again as a
        // double: 1e50 becomes infinity, 1e-50 zero. If a double cannot hold it either, the sign
        // of the exponent in the text decides, as for 1e-400.
        double wide = 0.0;
        auto [wide_end, wide_ec] = std::from_chars(first, last, wide);
        bool huge = false;
        if (wide_end == last && wide_ec == std::errc{}) {
            huge = std::fabs(wide) >= 1.0;
        } else {
            huge = token.find("e-") == std::string_view::npos &&
                   token.find("E-") == std::string_view::npos;
        }
        const float magnitude = huge ? std::numeric_limits<float>::infinity() : 0.0f;
        return token.front() == '-' ? -magnitude : magnitude;
    }
    if (ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

// The tokens are views into the line's characters, so that text must outlive them.
std::vector<std::string_view> split_tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_space(line[at])) {
            ++at;
        }
        const std::size_t begin = at;
        while (at < line.size() && !is_space(line[at])) {
            ++at;
        }
        if (at > begin) {
            tokens.push_back(line.substr(begin, at - begin));
        }
    }
    return tokens;
}

struct Parsed {
    std::vector<PathSegment> segments;
    float width = 0.0f;
    float height = 0.0f;
    std::uint32_t code_point = 0;
};

void apply(char command, const std::vector<float>& numbers, Parsed& out) {
    // Missing numbers read as 0 and surplus ones are ignored: "L 5" goes to (5, 0), and "M 1 2 3
    // 4" yields a single move, not a move and a line.
    const auto n = [&](std::size_t i) { return i < numbers.size() ? numbers[i] : 0.0f; };
    switch (command) {
        case 'I':
            // The number has passed through a float, which holds integers exactly up to 16777216,
            // above the highest Unicode code point, 1114111.
            out.code_point = util::saturating_cast<std::uint32_t>(n(0));
            break;
        case 'W':
            out.width = n(0);
            break;
        case 'H':
            out.height = n(0);
            break;
        case 'M':
            out.segments.push_back({{n(0), n(1)}, {}, {}, PathSegment::kMove});
            break;
        case 'L':
            out.segments.push_back({{n(0), n(1)}, {}, {}, PathSegment::kLine});
            break;
        case 'C':
            out.segments.push_back({{n(0), n(1)}, {n(2), n(3)}, {n(4), n(5)}, PathSegment::kCubic});
            break;
        case 'Z':
            out.segments.push_back({{}, {}, {}, PathSegment::kClose});
            break;
        default:
            break;  // unknown commands are ignored with their numbers
    }
}

Parsed read_commands(std::string_view line) {
    const std::vector<std::string_view> tokens = split_tokens(line);
    Parsed out;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const std::string_view token = tokens[i++];
        if (!is_letter(token.front())) {
            continue;  // stray numbers and symbols belong to no command
        }
        std::vector<float> numbers;
        // If the rest of the token is no number, only that rest is dropped: a word such as "Zoom"
        // still acts as the command Z.
        if (token.size() > 1) {
            if (auto value = parse_float(token.substr(1))) {
                numbers.push_back(*value);
            }
        }
        // A token that starts like a number but does not parse is skipped without a placeholder,
        // so later numbers move up: "L 1,2 3" becomes a line to (3, 0).
        for (; i < tokens.size() && looks_numeric(tokens[i]); ++i) {
            if (auto value = parse_float(tokens[i])) {
                numbers.push_back(*value);
            }
        }
        apply(token.front(), numbers, out);
    }
    return out;
}

std::array<float, 4> ink_box(const std::vector<PathSegment>& segments) {
    constexpr float kBig = std::numeric_limits<float>::max();
    glm::vec2 lo{kBig, kBig};
    glm::vec2 hi{-kBig, -kBig};
    bool any = false;
    // Control points count as well as end points. A cubic stays inside the hull of its four
    // points, so the box contains the curve but may be larger than its ink.
    const auto widen = [&](glm::vec2 p) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
        any = true;
    };
    for (const PathSegment& s : segments) {
        if (s.code == PathSegment::kClose) {
            continue;
        }
        widen(s.p0);
        if (s.code == PathSegment::kCubic) {
            widen(s.p1);
            widen(s.p2);
        }
    }
    if (!any) {
        return {0.0f, 0.0f, 0.0f, 0.0f};  // an empty outline has no ink, and no width to measure
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

std::size_t value_count(float code) {
    if (code == PathSegment::kMove || code == PathSegment::kLine) {
        return 2;
    }
    if (code == PathSegment::kCubic) {
        return 6;
    }
    return 0;
}

SvgPathBlock make_block(const std::vector<PathSegment>& segments, float w, float h) {
    SvgPathBlock block;
    block.dim = {0.0f, 0.0f, w, h};
    block.col = {1.0f, 1.0f, 1.0f, 1.0f};
    // A code is written only with all of its values: a command whose numbers are missing
    // would draw to the origin. Forty cubics fill the 240 values exactly.
    std::size_t at = 0;
    for (std::size_t i = 0; i < segments.size() && i < SvgPathBlock::kMaxCodes; ++i) {
        const PathSegment& s = segments[i];
        const std::size_t count = value_count(s.code);
        // Stops at the first segment that does not fit instead of skipping it; the codes left at 0
        // end the path there.
        if (at + count > SvgPathBlock::kMaxValues) {
            break;
        }
        block.svgf[i] = s.code;
        const glm::vec2 points[3] = {s.p0, s.p1, s.p2};
        for (std::size_t k = 0; k < count / 2; ++k) {
            // Box units become fractions of the box: x = 5 in a box 20 wide is stored as 0.25. Any
            // segment with points therefore needs nonzero w and h.
            block.svgd[at++] = points[k].x / w;
            block.svgd[at++] = points[k].y / h;
        }
    }
    return block;
}

}  // namespace

SvgPath SvgPath::parse(std::string line) {
    Parsed parsed = read_commands(line);
    // Checked before packing, because make_block would silently drop everything after the fortieth
    // segment.
    if (parsed.segments.size() > kMaxSegments) {
        util::panic("Font character segment count > 40. Path size overflow.");
    }
    SvgPath path;
    path.width = parsed.width;
    path.height = parsed.height;
    path.code_point = parsed.code_point;
    path.ink_bbox = ink_box(parsed.segments);
    path.block = make_block(parsed.segments, parsed.width, parsed.height);
    path.atlas_rect = {0.0f, 0.0f, parsed.width, parsed.height};
    // Moved only after ink_box and make_block have read the segments. The line can be moved too,
    // since the parsed result holds numbers and no views into it.
    path.segments = std::move(parsed.segments);
    path.source = std::move(line);
    return path;
}

std::array<float, 4> SvgPath::uv_bounds(const SvgPathBlock& block, float margin) {
    constexpr float kBig = std::numeric_limits<float>::max();
    glm::vec2 lo{kBig, kBig};
    glm::vec2 hi{-kBig, -kBig};
    bool any = false;
    std::size_t at = 0;
    for (float code : block.svgf) {
        // The first code that is no command, normally the 0 of an unused slot, ends the path. A
        // close takes no values but does not end the walk, so outlines of several contours are
        // covered whole.
        if (code != PathSegment::kMove && code != PathSegment::kLine &&
            code != PathSegment::kCubic && code != PathSegment::kClose) {
            break;
        }
        const std::size_t count = value_count(code);
        if (at + count > SvgPathBlock::kMaxValues) {
            break;
        }
        for (std::size_t k = 0; k < count; k += 2) {
            const glm::vec2 p{block.svgd[at + k], block.svgd[at + k + 1]};
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
            any = true;
        }
        at += count;
    }
    if (!any) {
        return {0.0f, 0.0f, 1.0f, 1.0f};
    }
    // The margin is a fraction of the box, like the stored points: x from 0.02 to 0.9 with margin
    // 0.07 gives 0 to 0.97.
    const auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    return {clamp01(lo.x - margin), clamp01(lo.y - margin), clamp01(hi.x + margin),
            clamp01(hi.y + margin)};
}

}  // namespace core::base
