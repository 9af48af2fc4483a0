#pragma once

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/rect.h"

namespace core::base {

struct NodeLayout;

// One layout owned on the heap, so that a layout can hold layouts. Copies are deep; never
// empty unless moved from.
class BoxedLayout {
  public:
    BoxedLayout();
    // Implicit, so that a layout nests as a plain value: ByOrientation{Fill{}, Inset{...}}.
    BoxedLayout(NodeLayout layout);
    template <class Rule>
    requires(!std::is_same_v<std::remove_cvref_t<Rule>, BoxedLayout> &&
             !std::is_same_v<std::remove_cvref_t<Rule>, NodeLayout>) BoxedLayout(Rule&& rule);
    BoxedLayout(const BoxedLayout& other);
    BoxedLayout(BoxedLayout&& other) noexcept;
    BoxedLayout& operator=(const BoxedLayout& other);
    BoxedLayout& operator=(BoxedLayout&& other) noexcept;
    ~BoxedLayout();

    const NodeLayout& operator*() const { return *layout_; }
    const NodeLayout* operator->() const { return layout_.get(); }

  private:
    std::unique_ptr<NodeLayout> layout_;
};

// The placement rules. Sizes marked scaled are multiplied by the UI scale when resolved;
// fractions are not.
namespace layout {

struct Empty {};
struct Fill {};
struct Inset {
    float left = 0.0f;  // scaled, as are the other three
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};
struct Centered {
    float width = 0.0f;  // scaled
    float height = 0.0f;
};
struct Fraction {
    float fx = 0.0f;
    float fy = 0.0f;
    float fw = 1.0f;
    float fh = 1.0f;
};
// A box in a row, centred vertically, `offset` from the left edge (the right one `from_end`).
struct RowItem {
    bool from_end = false;
    float offset = 0.0f;  // scaled, as are width and height
    float width = 0.0f;
    float height = 0.0f;
};
struct Sized {
    bool fill_width = false;
    bool fill_height = false;
    float width = 0.0f;  // scaled
    float height = 0.0f;
};
// The parent cut by a line `distance` from one edge (horizontal when `vertical`); a non-zero
// `after_line` takes the part below or right of the line.
struct Dock {
    bool from_start = true;
    bool vertical = true;
    float distance = 0.0f;  // scaled
    std::uint64_t after_line = 0;
};
struct Grid {
    float row_height = 0.0f;  // scaled
    float gap = 0.0f;         // scaled
    std::uint64_t index = 0;
    std::uint64_t columns = 1;  // at least 1
};
// `second` in a landscape parent (wider than tall), else `first`.
struct ByOrientation {
    BoxedLayout first;
    BoxedLayout second;
};
// A grid with as many columns of at least `min_cell_width` as fit, at most `max_columns`
// (0: one column).
struct AutoGrid {
    float min_cell_width = 0.0f;  // scaled, as are row height and gap
    float row_height = 0.0f;
    float gap = 0.0f;
    std::uint64_t index = 0;
    std::uint64_t max_columns = 0;
};

}  // namespace layout

// How a node is placed inside its parent's layout rectangle. The variant's index is the
// layout's tag.
struct NodeLayout {
    using Variant = std::variant<layout::Empty, layout::Fill, layout::Inset, layout::Centered,
                                 layout::Fraction, layout::RowItem, layout::Sized, layout::Dock,
                                 layout::Grid, layout::ByOrientation, layout::AutoGrid>;

    Variant value;

    NodeLayout() = default;
    // NodeLayout and BoxedLayout are ruled out first: asking whether the variant takes one
    // would ask this constraint again (clang rejects the recursion).
    template <class Rule>
    requires(!std::is_same_v<std::remove_cvref_t<Rule>, NodeLayout> &&
             !std::is_same_v<std::remove_cvref_t<Rule>, BoxedLayout> &&
             std::is_constructible_v<Variant, Rule>) NodeLayout(Rule rule)
        : value(std::move(rule)) {}

    std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }

    // The rectangle in `parent`; `landscape` (parent wider than tall) picks a ByOrientation
    // branch. Stops the thread for a Grid of zero columns.
    Rect resolve(const Rect& parent, bool landscape, float scale) const;

    // What the layout leaves free after its rectangle, unscaled: Inset (right, bottom), the
    // grids (gap, gap), ByOrientation that of the branch `landscape` picks, else (0, 0).
    glm::vec2 trailing_margin(bool landscape) const;
};

template <class Rule>
requires(!std::is_same_v<std::remove_cvref_t<Rule>, BoxedLayout> &&
         !std::is_same_v<std::remove_cvref_t<Rule>, NodeLayout>)
    BoxedLayout::BoxedLayout(Rule&& rule)
    : BoxedLayout(NodeLayout(std::forward<Rule>(rule))) {}

}  // namespace core::base
