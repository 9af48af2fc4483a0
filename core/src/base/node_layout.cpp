/*
 * Turns a placement rule and a parent rectangle into a child rectangle by visiting the rule
 * variant with one overload per kind. Rules that hold other rules keep them in BoxedLayout, and
 * resolving one recurses into the chosen branch with the same parent. Both grid kinds share the
 * cell arithmetic and differ in where the column count comes from. trailing_margin is a separate
 * query that reports unscaled gaps.
 */
#include "base/node_layout.h"

#include <algorithm>
#include <cmath>

#include "util/panic.h"
#include "util/saturating.h"

namespace core::base {

// A default box holds an Empty rule, the variant's first alternative, so dereferencing it is
// valid.
BoxedLayout::BoxedLayout() : layout_(std::make_unique<NodeLayout>()) {}
BoxedLayout::BoxedLayout(NodeLayout layout)
    : layout_(std::make_unique<NodeLayout>(std::move(layout))) {}
// Copies the rule itself, so the two boxes can change independently. The source must still own a
// layout, because its pointer is followed.
BoxedLayout::BoxedLayout(const BoxedLayout& other)
    : layout_(std::make_unique<NodeLayout>(*other.layout_)) {}
BoxedLayout::BoxedLayout(BoxedLayout&& other) noexcept = default;
BoxedLayout& BoxedLayout::operator=(const BoxedLayout& other) {
    if (this != &other) {
        // The copy is complete before the old layout is released, so a failed allocation leaves
        // this box unchanged.
        layout_ = std::make_unique<NodeLayout>(*other.layout_);
    }
    return *this;
}
BoxedLayout& BoxedLayout::operator=(BoxedLayout&& other) noexcept = default;
BoxedLayout::~BoxedLayout() = default;

namespace {

// Keeps a NaN (std::max returns its first argument when the comparison fails).
float at_least_zero(float v) {
    return std::max(v, 0.0f);
}

Rect grid_cell(const Rect& p, float scale, float row_height, float gap, std::uint64_t index,
               std::uint64_t columns) {
    // Checked before the division and remainder below, which are undefined for zero.
    if (columns == 0) {
        util::panic("Grid layout with zero columns");
    }
    const float g = gap * scale;
    const float r = row_height * scale;
    const float c = static_cast<float>(columns);
    const std::uint64_t row = index / columns;
    const std::uint64_t column = index % columns;
    // There is a gap at both sides and between neighbours. A width of 340 with gap 10 and 3
    // columns leaves cells of 100; index 4 is then row 1, column 1, at x offset 120.
    const float w = std::max((p.width - 2.0f * g - (c - 1.0f) * g) / c, 0.0f);
    return {p.x + g + static_cast<float>(column) * (w + g),
            p.y + g + static_cast<float>(row) * (r + g), w, r};
}

std::uint64_t auto_grid_columns(const layout::AutoGrid& a, float pw, float scale) {
    if (a.max_columns == 0) {
        return 1;
    }
    const float g = a.gap * scale;
    // n cells take n * (cell + g) + g, solved here for n: width 340, cells of 100 and gap 10 give
    // 330 / 110 = 3. The floor of 1 on the cell width keeps the divisor above zero when width and
    // gap are both 0.
    const float fitting = std::floor((pw - g) / (std::max(a.min_cell_width * scale, 1.0f) + g));
    // A parent narrower than its gap gives a negative count, raised to 0 before the unsigned
    // conversion. The return then turns 0 into 1, so grid_cell does not panic.
    const auto columns =
        std::min(util::saturating_cast<std::uint64_t>(std::max(fitting, 0.0f)), a.max_columns);
    return columns == 0 ? 1 : columns;
}

}  // namespace

Rect NodeLayout::resolve(const Rect& p, bool landscape, float s) const {
    // std::visit needs a result for each alternative, so a rule added to the variant without an
    // overload here fails to compile.
    struct Resolver {
        const Rect& p;
        bool landscape;
        float s;

        Rect operator()(const layout::Empty&) const { return {}; }
        Rect operator()(const layout::Fill&) const { return p; }
        Rect operator()(const layout::Inset& l) const {
            // Margins larger than the parent give a size of zero, while the origin still moves by
            // the full left and top.
            return {p.x + s * l.left, p.y + s * l.top,
                    at_least_zero(p.width - s * l.left - s * l.right),
                    at_least_zero(p.height - s * l.top - s * l.bottom)};
        }
        Rect operator()(const layout::Centered& l) const {
            // The size is not limited to the parent: a box of 120 in a width of 100 starts 10
            // before the left edge and overhangs equally on both sides.
            const float w = s * l.width;
            const float h = s * l.height;
            return {p.x + (p.width - w) / 2.0f, p.y + (p.height - h) / 2.0f, w, h};
        }
        Rect operator()(const layout::Fraction& l) const {
            return {p.x + l.fx * p.width, p.y + l.fy * p.height, l.fw * p.width, l.fh * p.height};
        }
        Rect operator()(const layout::RowItem& l) const {
            // Sizes are limited before placing, so from_end measures from the width really used.
            // In a parent 200 wide, a scaled offset of 10 and width of 50 give x offset 140.
            const float w = std::min(s * l.width, p.width);
            const float h = std::min(s * l.height, p.height);
            const float x = l.from_end ? p.x + p.width - s * l.offset - w : p.x + s * l.offset;
            return {x, p.y + (p.height - h) / 2.0f, w, h};
        }
        Rect operator()(const layout::Sized& l) const {
            return {p.x, p.y, l.fill_width ? p.width : s * l.width,
                    l.fill_height ? p.height : s * l.height};
        }
        Rect operator()(const layout::Dock& l) const {
            const float d = s * l.distance;
            const bool after = l.after_line != 0;
            // Along the cut axis: where the kept part starts and how long it is.
            const float start = l.vertical ? p.y : p.x;
            const float length = l.vertical ? p.height : p.width;
            const float rest = std::max(length - d, 0.0f);
            float from = start;
            float size = 0.0f;
            // The line lies d from the chosen edge. For a length of 100 and d = 30, cutting from
            // the end puts it at 70: the part before it is 70 long and the part after it 30.
            if (l.from_start) {
                from = after ? start + d : start;
                size = after ? rest : d;
            } else {
                from = after ? start + rest : start;
                size = after ? d : rest;
            }
            return l.vertical ? Rect{p.x, from, p.width, size} : Rect{from, p.y, size, p.height};
        }
        Rect operator()(const layout::Grid& l) const {
            return grid_cell(p, s, l.row_height, l.gap, l.index, l.columns);
        }
        Rect operator()(const layout::ByOrientation& l) const {
            // The orientation flag is passed on unchanged, so nested choices follow the caller's
            // decision and not the shape of an inner rectangle.
            return (landscape ? *l.second : *l.first).resolve(p, landscape, s);
        }
        Rect operator()(const layout::AutoGrid& l) const {
            return grid_cell(p, s, l.row_height, l.gap, l.index, auto_grid_columns(l, p.width, s));
        }
    };
    return std::visit(Resolver{p, landscape, s}, value);
}

glm::vec2 NodeLayout::trailing_margin(bool landscape) const {
    if (const auto* inset = std::get_if<layout::Inset>(&value)) {
        return {inset->right, inset->bottom};
    }
    if (const auto* grid = std::get_if<layout::Grid>(&value)) {
        return {grid->gap, grid->gap};
    }
    if (const auto* grid = std::get_if<layout::AutoGrid>(&value)) {
        return {grid->gap, grid->gap};
    }
    // Follows the same branch as resolve, so for a matching flag the margin belongs to the
    // rectangle that was produced.
    if (const auto* choice = std::get_if<layout::ByOrientation>(&value)) {
        return (landscape ? *choice->second : *choice->first).trailing_margin(landscape);
    }
    return {0.0f, 0.0f};
}

}  // namespace core::base
