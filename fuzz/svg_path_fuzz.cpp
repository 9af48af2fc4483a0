#include "base/svg/svg_path.h"
#include "fuzz_check.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

bool is_space(char c) {
    return std::strchr(" \t\n\r\f\v", c) != nullptr && c != '\0';
}

// Every whitespace-separated token that starts with M, L, C or Z is one segment.
std::size_t segment_tokens(const std::string& line) {
    std::size_t count = 0;
    bool at_start = true;
    for (char c : line) {
        if (is_space(c)) {
            at_start = true;
            continue;
        }
        if (at_start && (c == 'M' || c == 'L' || c == 'C' || c == 'Z')) {
            ++count;
        }
        at_start = false;
    }
    return count;
}

}  // namespace

// The glyph text of the font is one such line per glyph.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    const std::size_t expected_segments = segment_tokens(line);
    if (expected_segments > core::base::SvgPath::kMaxSegments) {
        return 0;  // a stop by design: the block has no room for them
    }
    const auto path = core::base::SvgPath::parse(line);
    FUZZ_CHECK(path.source == line);
    FUZZ_CHECK(path.segments.size() == expected_segments);

    // The codes are the segments' own, then zeros; the values fit the block.
    const auto& block = path.block;
    std::size_t i = 0;
    for (; i < path.segments.size(); ++i) {
        const float code = path.segments[i].code;
        FUZZ_CHECK(code >= 1.0f && code <= 4.0f);
        FUZZ_CHECK(block.svgf[i] == code);
    }
    for (; i < block.svgf.size(); ++i) {
        FUZZ_CHECK(block.svgf[i] == 0.0f);
    }
    // The box is widened point by point from the largest floats, so NaN coordinates leave
    // it inverted; any other outline has a box of no negative size.
    bool nan_point = false;
    for (const auto& s : path.segments) {
        for (const auto& p : {s.p0, s.p1, s.p2}) {
            nan_point = nan_point || std::isnan(p.x) || std::isnan(p.y);
        }
    }
    if (!nan_point) {
        FUZZ_CHECK(!(path.ink_bbox[2] < 0.0f) && !(path.ink_bbox[3] < 0.0f));
    }
    for (float margin : {0.0f, 0.05f}) {
        for (float v : core::base::SvgPath::uv_bounds(block, margin)) {
            FUZZ_CHECK(!(v < 0.0f) && !(v > 1.0f));
        }
    }
    return 0;
}
