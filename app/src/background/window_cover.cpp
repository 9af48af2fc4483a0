/*
 * Keeps a bottom-to-top copy of the window stack and works out from it whether the windows above a
 * host hide a target box completely. The update methods change one entry by id and ignore ids they
 * do not know; the vector's order is the stacking order. covering() walks down from the top, asks
 * each window through hidden() which boxes it blocks, and lets boxes_cover() judge their union.
 * Shapes and opaque parts are stored relative to the inner corner and become screen boxes only
 * when asked for.
 */
#include "background/window_cover.h"

#include <algorithm>
#include <utility>

namespace drelvane::background {

namespace {

// Boxes that do not meet come out with right <= left or bottom <= top, so the result has to be
// tested with empty() before use.
CoverBox clipped(const CoverBox& box, const CoverBox& to) {
    return {std::max(box.left, to.left), std::max(box.top, to.top), std::min(box.right, to.right),
            std::min(box.bottom, to.bottom)};
}

CoverBox moved(const CoverBox& box, std::int64_t dx, std::int64_t dy) {
    return {box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
}

}  // namespace

// Cuts the target into columns at every box's left and right side, then checks each column from
// top to bottom. For a target 0 to 100 wide and boxes 0 to 60 and 40 to 100, the columns are 0-40,
// 40-60 and 60-100. Boxes may overlap and come in any order.
bool boxes_cover(const CoverBox& target, std::span<const CoverBox> boxes) {
    if (target.empty()) {
        return true;
    }
    std::vector<CoverBox> inside;
    // The target's own sides are edges too, so a strip that no box reaches still forms a column
    // and fails the check.
    std::vector<std::int64_t> edges{target.left, target.right};
    for (const CoverBox& box : boxes) {
        const CoverBox part = clipped(box, target);
        if (!part.empty()) {
            inside.push_back(part);
            edges.push_back(part.left);
            edges.push_back(part.right);
        }
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Column by column between the edges: the boxes that span a column must cover its height.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        spans.clear();
        for (const CoverBox& box : inside) {
            // No box side lies strictly inside a column, so a box either spans it completely or
            // misses it.
            if (box.left <= edges[i] && box.right >= edges[i + 1]) {
                spans.emplace_back(box.top, box.bottom);
            }
        }
        std::sort(spans.begin(), spans.end());
        std::int64_t reached = target.top;
        for (const auto& [top, bottom] : spans) {
            // The spans are sorted by top, so no later one can fill this gap. A top equal to
            // `reached` leaves none, as bottoms are exclusive.
            if (top > reached) {
                break;
            }
            reached = std::max(reached, bottom);
        }
        if (reached < target.bottom) {
            return false;
        }
    }
    return true;
}

CoverBox StackedWindow::outer() const {
    return {x, y, x + width + 2 * border, y + height + 2 * border};
}

// A shape that is present but has no boxes gives an empty region, unlike an absent shape, which
// gives the whole outer box.
std::vector<CoverBox> StackedWindow::region() const {
    const CoverBox box = outer();
    if (!shape) {
        return {box};
    }
    std::vector<CoverBox> out;
    for (const CoverBox& part : *shape) {
        // x and y are the border's corner, so the inner corner lies one border further in: with x
        // = 10 and border = 2, a part starting at 0 starts at screen 12.
        const CoverBox inside = clipped(moved(part, x + border, y + border), box);
        if (!inside.empty()) {
            out.push_back(inside);
        }
    }
    return out;
}

std::vector<CoverBox> StackedWindow::hidden(bool compositor) const {
    if (!compositor || (!alpha && !translucent)) {
        return region();
    }
    std::vector<CoverBox> out;
    // Tested before the opaque parts, since blending the whole window makes those see-through as
    // well.
    if (translucent) {
        return out;
    }
    if (!opaque) {
        return looks_opaque ? region() : out;
    }
    // Each opaque part is cut to each painted box, because a window may call a place opaque that
    // its shape leaves out.
    for (const CoverBox& painted : region()) {
        for (const CoverBox& part : *opaque) {
            const CoverBox both = clipped(moved(part, x + border, y + border), painted);
            if (!both.empty()) {
                out.push_back(both);
            }
        }
    }
    return out;
}

std::vector<StackedWindow>::iterator WindowStack::at(std::uint64_t id) {
    return std::find_if(windows_.begin(), windows_.end(),
                        [id](const StackedWindow& w) { return w.id == id; });
}

const StackedWindow* WindowStack::find(std::uint64_t id) const {
    const auto it = std::find_if(windows_.begin(), windows_.end(),
                                 [id](const StackedWindow& w) { return w.id == id; });
    return it == windows_.end() ? nullptr : &*it;
}

void WindowStack::created(StackedWindow window) {
    // Keeps ids unique: a window reported again loses its old entry and state and goes on top.
    destroyed(window.id);
    windows_.push_back(std::move(window));
}

void WindowStack::destroyed(std::uint64_t id) {
    if (const auto it = at(id); it != windows_.end()) {
        windows_.erase(it);
    }
}

void WindowStack::mapped(std::uint64_t id, bool mapped) {
    if (const auto it = at(id); it != windows_.end()) {
        it->mapped = mapped;
    }
}

void WindowStack::configured(std::uint64_t id, std::int64_t x, std::int64_t y, std::int64_t width,
                             std::int64_t height, std::int64_t border, std::uint64_t below) {
    auto it = at(id);
    if (it == windows_.end()) {
        return;
    }
    it->x = x;
    it->y = y;
    it->width = width;
    it->height = height;
    it->border = border;
    // The new geometry is kept even when the order cannot change. Checking the sibling here also
    // ensures that at(below) + 1 further down is a valid position.
    if (below == id || (below != 0 && at(below) == windows_.end())) {
        return;
    }
    StackedWindow moved = std::move(*it);
    windows_.erase(it);
    // Looked up only after the erase, which shifts positions: moving A above C in [A, B, C] leaves
    // [B, C], then gives [B, C, A].
    const auto under = below == 0 ? windows_.begin() : at(below) + 1;
    windows_.insert(under, std::move(moved));
}

void WindowStack::circulated(std::uint64_t id, bool to_top) {
    auto it = at(id);
    if (it == windows_.end()) {
        return;
    }
    StackedWindow moved = std::move(*it);
    windows_.erase(it);
    // The ends are taken after the erase, which invalidates earlier iterators.
    windows_.insert(to_top ? windows_.end() : windows_.begin(), std::move(moved));
}

void WindowStack::reshaped(std::uint64_t id, std::optional<std::vector<CoverBox>> shape) {
    if (const auto it = at(id); it != windows_.end()) {
        it->shape = std::move(shape);
    }
}

void WindowStack::made_opaque(std::uint64_t id, std::optional<std::vector<CoverBox>> opaque) {
    if (const auto it = at(id); it != windows_.end()) {
        it->opaque = std::move(opaque);
    }
}

void WindowStack::seen_opaque(std::uint64_t id, bool opaque) {
    if (const auto it = at(id); it != windows_.end()) {
        it->looks_opaque = opaque;
    }
}

void WindowStack::made_translucent(std::uint64_t id, bool translucent) {
    if (const auto it = at(id); it != windows_.end()) {
        it->translucent = translucent;
    }
}

std::optional<std::vector<std::uint64_t>> WindowStack::covering(std::uint64_t host,
                                                                const CoverBox& target) const {
    const auto self = std::find_if(windows_.begin(), windows_.end(),
                                   [host](const StackedWindow& w) { return w.id == host; });
    if (self == windows_.end()) {
        return std::nullopt;
    }
    std::vector<CoverBox> all;
    std::vector<std::uint64_t> parts;
    std::optional<std::uint64_t> alone;
    // From the topmost window down to the host, so `parts` is topmost first and windows below the
    // host never count.
    for (auto it = windows_.rbegin(); it != windows_.rend() && it->id != host; ++it) {
        if (!it->mapped || it->input_only) {
            continue;
        }
        const std::vector<CoverBox> region = it->hidden(compositor_);
        const bool touches = std::any_of(region.begin(), region.end(), [&](const CoverBox& b) {
            return !clipped(b, target).empty();
        });
        if (!touches) {
            continue;
        }
        parts.push_back(it->id);
        // Only the first window that suffices is kept, but the walk goes on.
        if (!alone && boxes_cover(target, region)) {
            alone = it->id;
        }
        all.insert(all.end(), region.begin(), region.end());
    }
    // An empty target touches no window, so it ends here with nothing although boxes_cover() would
    // accept it.
    if (parts.empty() || !boxes_cover(target, all)) {
        return std::nullopt;
    }
    if (alone) {
        return std::vector<std::uint64_t>{*alone};
    }
    return parts;
}

}  // namespace drelvane::background
