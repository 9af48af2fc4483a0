#include "base/svg/svg_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "util/panic.h"

namespace core::base {
namespace {

const std::string kDiscLine =
    "I57345 W45 H65 M 45 32.5 C 45 44.926 34.926 55 22.5 55 C 10.074 55 0 44.926 0 32.5 "
    "C 0 20.074 10.074 10 22.5 10 C 34.926 10 45 20.074 45 32.5 Z";

std::string repeated(const std::string& token, int count) {
    std::string line = "W10 H10";
    for (int i = 0; i < count; ++i) {
        line += " " + token;
    }
    return line;
}

std::vector<float> codes(const SvgPath& path) {
    std::vector<float> out;
    for (const PathSegment& s : path.segments) {
        out.push_back(s.code);
    }
    return out;
}

TEST(SvgPathTest, ParsesCommandsIntoSegmentsAndTheShaderBlock) {
    const SvgPath path = SvgPath::parse("I65 W45 H65 M10.00 45.00 L10.00 10.00 Z");

    EXPECT_EQ(path.code_point, 65u);
    EXPECT_EQ(path.width, 45.0f);
    EXPECT_EQ(path.height, 65.0f);
    EXPECT_EQ(path.source, "I65 W45 H65 M10.00 45.00 L10.00 10.00 Z");
    EXPECT_EQ(codes(path), (std::vector<float>{1, 2, 4}));
    EXPECT_EQ(path.segments[0].p0, glm::vec2(10, 45));
    EXPECT_EQ(path.segments[1].p0, glm::vec2(10, 10));
    EXPECT_EQ(path.segments[2], (PathSegment{{}, {}, {}, PathSegment::kClose}));

    const SvgPathBlock& b = path.block;
    EXPECT_EQ(b.dim, glm::vec4(0, 0, 45, 65));
    EXPECT_EQ(b.col, glm::vec4(1, 1, 1, 1));
    EXPECT_EQ(b.config, glm::vec4(0));
    EXPECT_EQ(b.svgf[0], 1.0f);
    EXPECT_EQ(b.svgf[1], 2.0f);
    EXPECT_EQ(b.svgf[2], 4.0f);
    EXPECT_EQ(b.svgf[3], 0.0f);
    EXPECT_NEAR(b.svgd[0], 0.2222f, 1e-4);
    EXPECT_NEAR(b.svgd[1], 0.6923f, 1e-4);
    EXPECT_NEAR(b.svgd[2], 0.2222f, 1e-4);
    EXPECT_NEAR(b.svgd[3], 0.1538f, 1e-4);
    for (std::size_t i = 4; i < b.svgd.size(); ++i) {
        ASSERT_EQ(b.svgd[i], 0.0f) << i;
    }
    EXPECT_EQ(path.atlas_rect, (std::array<float, 4>{0, 0, 45, 65}));
}

TEST(SvgPathTest, ReadsTokensTheWayTheGlyphTextWritesThem) {
    struct Case {
        const char* line;
        std::vector<PathSegment> segments;
    };
    const Case cases[] = {
        // The first number inside the command token or on its own.
        {"M1 2 L 3 4", {{{1, 2}, {}, {}, 1}, {{3, 4}, {}, {}, 2}}},
        {"M1\t2\fL3 4", {{{1, 2}, {}, {}, 1}, {{3, 4}, {}, {}, 2}}},
        {"C1 2 3 4 5 6", {{{1, 2}, {3, 4}, {5, 6}, 3}}},
        // Missing numbers read as 0.
        {"M5", {{{5, 0}, {}, {}, 1}}},
        {"C1 2 3", {{{1, 2}, {3, 0}, {0, 0}, 3}}},
        // Numbers that do not parse are skipped; the list goes on after them.
        {"M1 1.2.3 2", {{{1, 2}, {}, {}, 1}}},
        {"Mx 7 8", {{{7, 8}, {}, {}, 1}}},
        {"M-.5 .25 L-1e1 2.", {{{-0.5f, 0.25f}, {}, {}, 1}, {{-10, 2}, {}, {}, 2}}},
        // Extra numbers of a command are dropped with it.
        {"M1 2 3 4 L5 6", {{{1, 2}, {}, {}, 1}, {{5, 6}, {}, {}, 2}}},
        // Unknown commands (lower case too) go with their numbers; so do leading numbers.
        {"3 4 M1 2 Q3 4 5 m6 7 L8 9", {{{1, 2}, {}, {}, 1}, {{8, 9}, {}, {}, 2}}},
        {"Z Z", {{{}, {}, {}, 4}, {{}, {}, {}, 4}}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SvgPath::parse(c.line).segments, c.segments) << c.line;
    }
}

TEST(SvgPathTest, CodePointSaturatesIntoU32) {
    struct Case {
        const char* line;
        std::uint32_t code_point;
    };
    const Case cases[] = {
        {"W45", 0},
        {"I65", 65},
        {"I 66", 66},
        {"I65.9", 65},
        {"I-5", 0},
        {"I-inf", 0},
        {"INaN", 0},
        {"I1e12", 0xFFFFFFFFu},
        {"I1e60", 0xFFFFFFFFu},
        {"I57345", 0xE001u},
        {"I1 I2", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SvgPath::parse(c.line).code_point, c.code_point) << c.line;
    }
}

TEST(SvgPathTest, InkBoxCoversEveryPointButClose) {
    // Z carries zeros; counting it would pull the box to the origin.
    const SvgPath cubic = SvgPath::parse("W10 H10 M2 3 C1 8 9 4 5 5 Z");
    EXPECT_EQ(cubic.ink_bbox, (std::array<float, 4>{1, 3, 8, 5}));

    const SvgPath disc = SvgPath::parse(kDiscLine);
    EXPECT_EQ(disc.ink_bbox, (std::array<float, 4>{0, 10, 45, 45}));

    // Nothing to measure: no ink rather than a box from +max to -max.
    const SvgPath empty = SvgPath::parse("I32 W45 H65 Z");
    EXPECT_EQ(empty.ink_bbox, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(SvgPathTest, FortySegmentsFitAndFortyOneStopTheThread) {
    EXPECT_EQ(SvgPath::parse(repeated("L1 1", 40)).segments.size(), 40u);
    try {
        (void)SvgPath::parse(repeated("L1 1", 39) + " M2 2 Z");
        FAIL() << "41 segments were accepted";
    } catch (const util::Panic& e) {
        EXPECT_STREQ(e.what(), "Font character segment count > 40. Path size overflow.");
    }
}

TEST(SvgPathTest, FortyCubicsWriteAllTheirValues) {
    // 40 cubics of six values fill the 240 values exactly; the last one keeps its numbers
    // instead of drawing to the origin.
    std::string line = "W10 H20";
    for (int i = 0; i < 40; ++i) {
        const float v = static_cast<float>(i + 1);
        line += " C" + std::to_string(v) + " " + std::to_string(v) + " " + std::to_string(v) + " " +
                std::to_string(v) + " " + std::to_string(v) + " " + std::to_string(v);
    }
    const SvgPathBlock b = SvgPath::parse(line).block;
    for (float code : b.svgf) {
        ASSERT_EQ(code, 3.0f);
    }
    EXPECT_FLOAT_EQ(b.svgd[228], 3.9f);   // 39th cubic, x / W
    EXPECT_FLOAT_EQ(b.svgd[233], 1.95f);  // its last y / H
    EXPECT_FLOAT_EQ(b.svgd[234], 4.0f);   // 40th cubic, x / W
    EXPECT_FLOAT_EQ(b.svgd[239], 2.0f);   // its last y / H

    // Lines end well inside the block: everything is written.
    const SvgPathBlock lines = SvgPath::parse(repeated("L5 5", 40)).block;
    EXPECT_FLOAT_EQ(lines.svgd[79], 0.5f);
    EXPECT_EQ(lines.svgd[80], 0.0f);
}

TEST(SvgPathTest, UvBoundsOfTheDiscAreClampedToTheBox) {
    const auto uv = SvgPath::uv_bounds(SvgPath::parse(kDiscLine).block, 0.03f);
    EXPECT_FLOAT_EQ(uv[0], 0.0f);
    EXPECT_NEAR(uv[1], 0.1238f, 1e-4);
    EXPECT_FLOAT_EQ(uv[2], 1.0f);
    EXPECT_NEAR(uv[3], 0.8762f, 1e-4);
}

TEST(SvgPathTest, UvBoundsWalkTheCodesUntilOneIsNotAPathCommand) {
    // C contributes its control points too.
    SvgPathBlock b = SvgPath::parse("W10 H10 M2 3 C1 8 9 4 5 5 Z L6 6").block;
    auto uv = SvgPath::uv_bounds(b, 0.0f);
    EXPECT_FLOAT_EQ(uv[0], 0.1f);
    EXPECT_FLOAT_EQ(uv[1], 0.3f);
    EXPECT_FLOAT_EQ(uv[2], 0.9f);
    EXPECT_FLOAT_EQ(uv[3], 0.8f);

    // A code past the commands ends the path, however much data follows.
    b.svgf[1] = 7.0f;
    uv = SvgPath::uv_bounds(b, 0.05f);
    EXPECT_FLOAT_EQ(uv[0], 0.15f);
    EXPECT_FLOAT_EQ(uv[1], 0.25f);
    EXPECT_FLOAT_EQ(uv[2], 0.25f);
    EXPECT_FLOAT_EQ(uv[3], 0.35f);

    // No point at all: the whole box.
    EXPECT_EQ(SvgPath::uv_bounds(SvgPathBlock{}, 0.03f), (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(SvgPath::uv_bounds(SvgPath::parse("W10 H10 Z Z").block, 0.03f),
              (std::array<float, 4>{0, 0, 1, 1}));
}

}  // namespace
}  // namespace core::base
