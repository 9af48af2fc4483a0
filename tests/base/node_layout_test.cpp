/*
 * Checks how a NodeLayout turns a parent rectangle, an orientation flag and a scale into a child
 * rectangle. One parameterised test runs a table of named cases through resolve() and compares
 * exactly, so the table's numbers have to come out exact in float. Automatic grids are instead
 * compared with a fixed Grid of the expected column count. The remaining tests cover NaN, the
 * panic on zero columns, trailing margins, tags and copies.
 */
#include "base/node_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "util/panic.h"

namespace core::base {
namespace {

using namespace layout;

struct ResolveCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name;
    NodeLayout layout;
    Rect parent;
    float scale;
    Rect expected;
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, Resolves) {
    const ResolveCase& c = GetParam();
    // Only strictly wider counts as landscape, so the 500 by 500 case takes ByOrientation's first
    // layout, Fill, and keeps its full size.
    const bool landscape = c.parent.width > c.parent.height;
    EXPECT_EQ(c.layout.resolve(c.parent, landscape, c.scale), c.expected);
}

const Rect kBox{0, 0, 400, 300};

// Negative sizes end at 0: InsetScaled takes 2 * 20 from both top and bottom of a height of 50,
// and -30 becomes 0. GridCell shares 332 - 4 * 8 = 300 among 3 columns of 100; index 4 is column 1
// of row 1, so x and y are both 8 + 100 + 8 = 116. Dock's last number picks the part before the
// dividing line (0) or after it (1 and 7 alike).
INSTANTIATE_TEST_SUITE_P(
    Layouts, ResolveTest,
    ::testing::Values(
        ResolveCase{"Empty", Empty{}, {5, 5, 50, 50}, 2, {0, 0, 0, 0}},
        ResolveCase{"Fill", Fill{}, {5, 6, 50, 60}, 2, {5, 6, 50, 60}},
        ResolveCase{"InsetScaled", Inset{10, 20, 10, 20}, {0, 0, 100, 50}, 2, {20, 40, 60, 0}},
        ResolveCase{
            "InsetLargerThanParent", Inset{60, 0, 60, 0}, {0, 0, 100, 50}, 1, {60, 0, 0, 50}},
        ResolveCase{"Centered", Centered{100, 50}, kBox, 2, {100, 100, 200, 100}},
        ResolveCase{"CenteredLargerThanParent", Centered{500, 300}, kBox, 1, {-50, 0, 500, 300}},
        ResolveCase{"FractionIsNotScaled",
                    Fraction{0.25f, 0.5f, 0.5f, 0.25f},
                    {10, 20, 200, 100},
                    3,
                    {60, 70, 100, 25}},
        ResolveCase{
            "RowItemFromStart", RowItem{false, 10, 50, 20}, {0, 0, 300, 40}, 1, {10, 10, 50, 20}},
        ResolveCase{
            "RowItemFromEnd", RowItem{true, 10, 50, 20}, {0, 0, 300, 40}, 2, {180, 0, 100, 40}},
        ResolveCase{"RowItemCutToParent",
                    RowItem{true, 0, 500, 100},
                    {10, 0, 300, 40},
                    1,
                    {10, 0, 300, 40}},
        ResolveCase{
            "SizedFillWidth", Sized{true, false, 999, 30}, {5, 5, 100, 100}, 2, {5, 5, 100, 60}},
        ResolveCase{
            "SizedFillHeight", Sized{false, true, 30, 999}, {5, 5, 100, 100}, 2, {5, 5, 60, 100}},
        ResolveCase{"DockTopAfter", Dock{true, true, 60, 1}, kBox, 1, {0, 60, 400, 240}},
        ResolveCase{"DockTopBefore", Dock{true, true, 60, 0}, kBox, 1, {0, 0, 400, 60}},
        ResolveCase{"DockBottomBefore", Dock{false, true, 60, 0}, kBox, 1, {0, 0, 400, 240}},
        ResolveCase{"DockBottomAfter", Dock{false, true, 60, 7}, kBox, 1, {0, 240, 400, 60}},
        ResolveCase{"DockLeftAfterScaled", Dock{true, false, 30, 1}, kBox, 2, {60, 0, 340, 300}},
        ResolveCase{"DockRightAfter", Dock{false, false, 100, 1}, kBox, 1, {300, 0, 100, 300}},
        ResolveCase{"DockBeyondTheParent", Dock{true, true, 400, 1}, kBox, 1, {0, 400, 400, 0}},
        ResolveCase{"GridCell", Grid{100, 8, 4, 3}, {0, 0, 332, 900}, 1, {116, 116, 100, 100}},
        ResolveCase{"GridScaled", Grid{50, 4, 1, 2}, {10, 10, 332, 900}, 2, {180, 18, 154, 100}},
        ResolveCase{
            "GridNarrowerThanItsGaps", Grid{10, 20, 0, 2}, {0, 0, 30, 900}, 1, {20, 20, 0, 10}},
        ResolveCase{"ByOrientationLandscape",
                    ByOrientation{Fill{}, Inset{1, 1, 1, 1}},
                    {0, 0, 1280, 720},
                    1,
                    {1, 1, 1278, 718}},
        ResolveCase{"ByOrientationPortrait",
                    ByOrientation{Fill{}, Inset{1, 1, 1, 1}},
                    {0, 0, 720, 1280},
                    1,
                    {0, 0, 720, 1280}},
        ResolveCase{"ByOrientationSquare",
                    ByOrientation{Fill{}, Inset{1, 1, 1, 1}},
                    {0, 0, 500, 500},
                    1,
                    {0, 0, 500, 500}}),
    [](const auto& param_info) { return param_info.param.name; });

// An automatic grid places its cells exactly as a grid of the column count it works out.
struct AutoGridCase {
    float min_width;
    float gap;
    std::uint64_t max_columns;
    float parent_width;
    float scale;
    // Expected count; at least 1, since the test subtracts 1 from it unsigned.
    std::uint64_t columns;
};

TEST(AutoGridTest, ColumnCount) {
    // Four columns of 200 with five gaps of 10 need 850 of the 1000 and five would need 1060,
    // hence 4. At scale 2, two columns need 860 and three 1280, hence 2. A cap of 0 still yields
    // one column. With no minimum width and no gap, 2.5 gives 2 and not the cap of 3, so a zero
    // cell width must not count as an unlimited fit.
    const std::vector<AutoGridCase> cases = {
        {200, 10, 5, 1000, 1, 4},
        {200, 10, 2, 1000, 1, 2},
        {200, 10, 0, 1000, 1, 1},
        {200, 10, 5, 150, 1, 1},
        {200, 10, 9, 1000, 2, 2},
        {0, 0, 3, 2.5f, 1, 2},
        {200, 10, 5, 5, 1, 1},  // negative fit
        {0, 0, std::numeric_limits<std::uint64_t>::max(), 1e30f, 1,
         std::numeric_limits<std::uint64_t>::max()},  // saturates
    };
    for (const AutoGridCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min_width << " gap " << c.gap << " max "
                                          << c.max_columns << " in " << c.parent_width);
        const Rect parent{0, 0, c.parent_width, 1000};
        // The first cell, the last of the first row and the first of the second, where a wrong
        // column count shifts the result.
        for (std::uint64_t index : {std::uint64_t{0}, c.columns - 1, c.columns}) {
            const NodeLayout automatic = AutoGrid{c.min_width, 40, c.gap, index, c.max_columns};
            const NodeLayout fixed = Grid{40, c.gap, index, c.columns};
            EXPECT_EQ(automatic.resolve(parent, true, c.scale),
                      fixed.resolve(parent, true, c.scale));
        }
    }
}

TEST(NodeLayoutTest, InsetKeepsANaNWidth) {
    const float inf = std::numeric_limits<float>::infinity();
    const Rect r = NodeLayout(Inset{inf, 0, 0, 0}).resolve({0, 0, inf, 10}, true, 1);
    // Infinity minus infinity is NaN, and the clamp that turns negative widths into 0 has to let
    // it through. Comparisons with NaN are false, so the way that clamp is written decides this.
    EXPECT_TRUE(std::isnan(r.width));
    EXPECT_EQ(r.height, 10);
}

TEST(NodeLayoutTest, GridWithoutColumnsStops) {
    const NodeLayout grid = Grid{10, 2, 0, 0};
    try {
        grid.resolve({0, 0, 100, 100}, false, 1);
        FAIL() << "resolved a grid of zero columns";
    } catch (const util::Panic& stop) {
        EXPECT_STREQ(stop.what(), "Grid layout with zero columns");
    }
    // Landscape selects the second layout, so the grid's panic passes out through the enclosing
    // ByOrientation; portrait would resolve Fill instead.
    const NodeLayout nested = ByOrientation{Fill{}, grid};
    EXPECT_THROW(nested.resolve({0, 0, 200, 100}, true, 1), util::Panic);
}

TEST(NodeLayoutTest, TrailingMarginsAreUnscaledAndFollowTheOrientation) {
    struct Case {
        NodeLayout layout;
        glm::vec2 landscape;
        glm::vec2 portrait;
    };
    // An Inset reports its right and bottom, a grid its gap on both axes. ByOrientation passes on
    // the margin of the layout it selects: the grid's 9 in landscape, the inset's 5 and 6 in
    // portrait.
    const std::vector<Case> cases = {
        {Inset{1, 2, 3, 4}, {3, 4}, {3, 4}},
        {Grid{10, 6, 0, 2}, {6, 6}, {6, 6}},
        {AutoGrid{100, 10, 7, 0, 3}, {7, 7}, {7, 7}},
        {ByOrientation{Inset{0, 0, 5, 6}, Grid{1, 9, 0, 1}}, {9, 9}, {5, 6}},
        {Fill{}, {0, 0}, {0, 0}},
        {Centered{10, 10}, {0, 0}, {0, 0}},
        {Dock{true, true, 20, 0}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tag " << int(c.layout.tag()));
        EXPECT_EQ(c.layout.trailing_margin(true), c.landscape);
        EXPECT_EQ(c.layout.trailing_margin(false), c.portrait);
    }
}

TEST(NodeLayoutTest, TagsAndDeepCopies) {
    EXPECT_EQ(NodeLayout().tag(), 0);
    EXPECT_EQ(NodeLayout(Fill{}).tag(), 1);
    EXPECT_EQ(NodeLayout(Grid{}).tag(), 8);
    EXPECT_EQ(NodeLayout(AutoGrid{}).tag(), 10);

    NodeLayout original = ByOrientation{Centered{10, 10}, Fill{}};
    NodeLayout copy = original;
    // Changed only after the copy is made: a nested layout shared by both would turn the copy into
    // Fill too. The copy still centres its 10 by 10 box, at x = (100 - 10) / 2 = 45 and y = (200 -
    // 10) / 2 = 95.
    std::get<ByOrientation>(original.value).first = Fill{};
    EXPECT_EQ(copy.resolve({0, 0, 100, 200}, false, 1), (Rect{45, 95, 10, 10}));
    EXPECT_EQ(original.resolve({0, 0, 100, 200}, false, 1), (Rect{0, 0, 100, 200}));
}

}  // namespace
}  // namespace core::base
