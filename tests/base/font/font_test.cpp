/*
 * Checks the embedded glyph font from parsing to lookup: which code points it holds, how their
 * outlines are shaped, where their cells land in the atlas, and how wide a text measures. Several
 * tests start from Font::load and read its glyph map, while those about wrapping, duplicates and a
 * missing fallback feed short texts to Font::from_text. The expected numbers hang together: glyphs
 * are 45 by 65 units, the atlas scale is 2, so cells are 90 by 130 pixels. A change to the font
 * data therefore has to be followed through the glyph set, the segment counts and the atlas size.
 */
#include "base/font/font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/font/glyph_key.h"
#include "base/font/shared_font.h"

namespace core::base {
namespace {

// Grid steps are 1.25 units: 12.5 gives exactly 10 steps and passes, while 11 gives 8.8 and fails.
// The tolerance applies to the step count, not to the coordinate, so it absorbs float rounding
// only.
bool on_grid(float v) {
    const float steps = v / 1.25f;
    return std::fabs(steps - std::round(steps)) < 1e-4f;
}

// Segment codes are floats, compared exactly, so the argument has to be one of the PathSegment
// constants and not a computed value.
std::size_t count_code(const SvgPath& glyph, float code) {
    std::size_t n = 0;
    for (const PathSegment& s : glyph.segments) {
        n += s.code == code ? 1 : 0;
    }
    return n;
}

TEST(FontTest, EmbeddedFontHoldsTheGlyphSet) {
    const Font font = Font::load();

    // The expected set has 1 + 4 + 94 + 7 = 106 code points: the fallback at 0, four symbols,
    // ASCII 33 to 126 and seven pieces. Space (32) is not among them. The shared font test at the
    // end expects the same total.
    std::set<std::uint32_t> expected{0, 0xE000, 0xE001, 0xE002, 0xE003};
    for (std::uint32_t c = 33; c <= 126; ++c) {
        expected.insert(c);
    }
    for (std::uint32_t c = 0xE010; c <= 0xE016; ++c) {
        expected.insert(c);
    }
    std::set<std::uint32_t> actual;
    std::size_t largest = 0;
    for (const auto& [code, glyph] : font.glyphs) {
        actual.insert(code);
        EXPECT_EQ(glyph.width, 45.0f) << code;
        EXPECT_EQ(glyph.height, 65.0f) << code;
        largest = std::max(largest, glyph.segments.size());
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(largest, 34u);

    // The source text is compared whole, including the space after the last Z, so any change to
    // how a line is kept shows up here.
    EXPECT_EQ(font.glyphs.at(0).source,
              "I0 W45 H65 M10.00 10.00 L35.00 10.00 L35.00 45.00 L10.00 45.00 Z ");
    EXPECT_EQ(font.glyphs.at('A').source,
              "I65 W45 H65 M10.00 45.00 L10.00 10.00 L35.00 10.00 L35.00 45.00 L30.00 45.00 "
              "L30.00 30.00 L15.00 30.00 L15.00 45.00 Z M15.00 25.00 L30.00 25.00 L30.00 15.00 "
              "L15.00 15.00 Z ");
    // The box is x, y, width, height, so this one spans x 0 to 45 and y 10 to 55.
    EXPECT_EQ(font.glyphs.at(0xE001).ink_bbox, (std::array<float, 4>{0, 10, 45, 45}));
    EXPECT_EQ(font.glyphs.at(0xE000).segments.size(), 34u);
    EXPECT_EQ(count_code(font.glyphs.at(0xE000), PathSegment::kCubic), 0u);
    EXPECT_EQ(font.glyphs.at(0xE002).segments.size(), 22u);
    EXPECT_EQ(font.glyphs.at(0xE003).segments.size(), 23u);
    for (std::uint32_t c = 0xE010; c <= 0xE016; ++c) {
        const SvgPath& piece = font.glyphs.at(c);
        EXPECT_GE(piece.segments.size(), 5u) << c;
        EXPECT_LE(piece.segments.size(), 8u) << c;
        EXPECT_GT(count_code(piece, PathSegment::kCubic), 0u) << c;
    }
}

TEST(FontTest, AsciiGlyphsAreStraightLinesOnTheGrid) {
    const Font font = Font::load();
    for (std::uint32_t c = 33; c <= 126; ++c) {
        const SvgPath& glyph = font.glyphs.at(c);
        const char ch = static_cast<char>(c);
        EXPECT_EQ(count_code(glyph, PathSegment::kCubic), 0u) << ch;
        for (const PathSegment& s : glyph.segments) {
            // Looking at p0 alone is enough here because the count above rules out cubic segments,
            // which would bring further control points.
            EXPECT_TRUE(on_grid(s.p0.x) && on_grid(s.p0.y)) << ch;
        }
        const auto [x, y, w, h] = glyph.ink_bbox;
        EXPECT_GE(x, 10.0f) << ch;
        EXPECT_LE(x + w, 35.0f) << ch;
        EXPECT_GE(y, 10.0f) << ch;
        EXPECT_LE(y + h, 55.0f) << ch;
        if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
            // Capitals and digits fill exactly x 10 to 35 and y 10 to 45, which is what gives them
            // a common ink width of 25 in the measuring test.
            EXPECT_EQ(glyph.ink_bbox, (std::array<float, 4>{10, 10, 25, 35})) << ch;
        }
        if (ch >= 'a' && ch <= 'z') {
            EXPECT_GE(y + h, 45.0f) << ch;  // sits on the baseline or descends
        }
    }
}

// With the column rule of the wrapping test, 106 glyphs of 45 by 65 give ceil(sqrt(106 / (45 /
// 65))) = ceil(12.4) = 13 columns, and 106 / 13 rounds up to 9 rows. Both 13 * 90 and 9 * 130 make
// 1170, so the atlas is square and 11 of its 117 cells stay empty.
TEST(FontTest, EmbeddedFontFillsA13By9Atlas) {
    const Font font = Font::load();
    EXPECT_EQ(font.atlas_size, (std::array<float, 2>{1170, 1170}));
    EXPECT_EQ(font.atlas_scale, 2.0f);

    std::set<std::pair<int, int>> cells;
    for (const auto& [code, glyph] : font.glyphs) {
        const auto [x, y, w, h] = glyph.atlas_rect;
        EXPECT_EQ(w, 90.0f) << code;
        EXPECT_EQ(h, 130.0f) << code;
        EXPECT_EQ(std::fmod(x, 90.0f), 0.0f) << code;
        EXPECT_EQ(std::fmod(y, 130.0f), 0.0f) << code;
        EXPECT_LE(x + w, 1170.0f) << code;
        EXPECT_LE(y + h, 1170.0f) << code;
        cells.insert({static_cast<int>(x / 90), static_cast<int>(y / 130)});
        EXPECT_EQ(glyph.block.dim, glm::vec4(0, 0, 90, 130)) << code;
    }
    // The set drops duplicates, so two glyphs in one cell would make it smaller than the glyph
    // map.
    EXPECT_EQ(cells.size(), font.glyphs.size());  // no cell is shared
    int rows = 0;
    for (const auto& cell : cells) {
        rows = std::max(rows, cell.second + 1);
    }
    EXPECT_EQ(rows, 9);

    // Loading again gives the same cells.
    const Font again = Font::load();
    for (const auto& [code, glyph] : font.glyphs) {
        EXPECT_EQ(again.glyphs.at(code).atlas_rect, glyph.atlas_rect) << code;
    }
}

TEST(FontTest, CellsWrapWhenTheNextGlyphWouldPassTheRow) {
    // Five 10 x 20 glyphs: ceil(sqrt(5 / 0.5)) = 4 columns, so the fifth opens a second row.
    std::string text;
    for (int c = 1; c <= 5; ++c) {
        text += 'I';
        text += std::to_string(c);
        text += " W10 H20 M0 0 L10 20\r\n";
    }
    const Font font = Font::from_text(text);
    ASSERT_EQ(font.glyphs.size(), 5u);
    const std::array<float, 4> expected[] = {
        {0, 0, 20, 40}, {20, 0, 20, 40}, {40, 0, 20, 40}, {60, 0, 20, 40}, {0, 40, 20, 40}};
    for (std::uint32_t c = 1; c <= 5; ++c) {
        EXPECT_EQ(font.glyphs.at(c).atlas_rect, expected[c - 1]) << c;
        EXPECT_EQ(font.glyphs.at(c).block.dim, glm::vec4(0, 0, 20, 40)) << c;
    }
    // Four columns of 20 pixels and two rows of 40 both come to 80.
    EXPECT_EQ(font.atlas_size, (std::array<float, 2>{80, 80}));
    EXPECT_EQ(font.glyphs.at(1).source, "I1 W10 H20 M0 0 L10 20");  // no carriage return
}

TEST(FontTest, LaterLineForACodePointReplacesTheEarlierOne) {
    const Font font = Font::from_text("I7 W10 H10 M0 0\nI7 W10 H10 M1 1 L2 2\n");
    ASSERT_EQ(font.glyphs.size(), 1u);
    // Two segments can only come from the second line, as the first has just one.
    EXPECT_EQ(font.glyphs.at(7).segments.size(), 2u);
}

TEST(FontTest, MeasureAddsInkAdvancesAndSpacing) {
    const Font font = Font::load();
    struct Case {
        const char* text;
        float size, spacing, scale, width;
    };
    // Each character adds spacing * scale plus its ink width * size / 65. The scale does not touch
    // the ink: "A" at size 13 gives 2 * 1.5 + 25 * 13 / 65 = 3 + 5.
    const Case cases[] = {
        {"AA", 65, 2, 1, 2 * 2 + 25 + 25},
        {" ", 65, 0, 1, 25},  // no space glyph: the fallback box's ink
        {"", 65, 3, 2, 0},
        {"A", 13, 2, 1.5f, 3 + 5},
        {"\xC3\xA9", 65, 1, 1, 1 + 25},  // one character, two bytes, no glyph
        {"\xEE\x80\x81", 65, 0, 1, 45},  // U+E001, the disc
        {"\xFF", 65, 0, 1, 25},          // not UTF-8: one replacement character
        {"\t", 130, 0, 1, 50},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(font.measure_text(c.text, c.size, c.spacing, c.scale), c.width)
            << '"' << c.text << '"';
    }

    // Without a fallback glyph an unknown character only adds its spacing.
    const Font bare = Font::from_text("I65 W45 H65 M10 10 L35 10\n");
    EXPECT_FLOAT_EQ(bare.measure_text("BA", 65, 2, 1), 4 + 25);
}

TEST(FontTest, GlyphKeyKeepsPrintableAsciiAndThePrivateUseArea) {
    // The cases sit on both sides of each range limit: 0x1F and 0x7F around ASCII, 0xDFFF and
    // 0xF900 around the private use area. 0xDFFF is written as a number because a surrogate can't
    // be spelled as a character escape. Space keeps its key although the embedded font has no
    // glyph for it.
    const std::pair<char32_t, std::uint32_t> cases[] = {
        {U'A', 65},          {U' ', 32},          {U'~', 126},         {U'\t', 0},
        {U'\x1F', 0},        {U'\x7F', 0},        {U'\u00E9', 0},      {char32_t{0xDFFF}, 0},
        {U'\uE000', 0xE000}, {U'\uE001', 0xE001}, {U'\uF8FF', 0xF8FF}, {U'\uF900', 0},
        {U'\U0001F600', 0},
    };
    for (const auto& [c, key] : cases) {
        EXPECT_EQ(glyph_key(c), key) << static_cast<std::uint32_t>(c);
    }
}

TEST(FontTest, SharedFontIsLoadedOnceForEveryThread) {
    // The vector has its final size before the threads start, so the captured slot references stay
    // valid, and no two threads write the same slot.
    std::vector<std::shared_ptr<const Font>> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&slot] { slot = shared_font(); });
    }
    // Joining first makes the threads' writes visible to the reads below.
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& font : seen) {
        // This compares pointers, so an equal but separately loaded font would fail.
        EXPECT_EQ(font, shared_font());
    }
    EXPECT_EQ(shared_font()->glyphs.size(), 106u);
}

}  // namespace
}  // namespace core::base
