#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace drelvane::background {

// A rectangle in screen pixels; right and bottom are one past the last pixel.
struct CoverBox {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const CoverBox&) const = default;
};

// Whether the boxes together leave no pixel of `target` uncovered (an empty target always is).
bool boxes_cover(const CoverBox& target, std::span<const CoverBox> boxes);

// One top-level window as the server's reports describe it.
struct StackedWindow {
    std::uint64_t id = 0;
    // Outer corner (the border's) and inner size, as the server reports them.
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t border = 0;
    bool mapped = false;
    bool input_only = false;  // takes input, draws nothing
    // Its bounding shape, relative to its inner corner; none while it is a plain rectangle.
    std::optional<std::vector<CoverBox>> shape;
    // Drawn with an alpha channel: a compositor blends it over what lies below.
    bool alpha = false;
    // Where such a window says it is opaque, relative to its inner corner; none when it does
    // not say.
    std::optional<std::vector<CoverBox>> opaque;
    // Such a window that says nothing, seen opaque wherever it was last looked at over the host.
    bool looks_opaque = false;
    // Blended as a whole below full opacity (its _NET_WM_WINDOW_OPACITY), whatever its depth.
    bool translucent = false;

    CoverBox outer() const;
    // What it paints over, in screen pixels: the shape clipped to the outer box.
    std::vector<CoverBox> region() const;
    // What it hides of the windows below it: what it paints over, or, where a compositor
    // blends it, only the part of that it says (or, saying nothing, is seen) to be opaque;
    // nothing where the compositor blends all of it.
    std::vector<CoverBox> hidden(bool compositor) const;
};

// The root's children bottom to top, kept up to date from the server's reports of them, and
// what among them hides a window: with a compositor the server says every window is
// unobscured, so whether anything of the host shows has to be worked out from the stack.
class WindowStack {
  public:
    void reset(std::vector<StackedWindow> bottom_to_top) { windows_ = std::move(bottom_to_top); }

    // A new window goes on top of its siblings; one reparented to the root too.
    void created(StackedWindow window);
    void destroyed(std::uint64_t id);
    void mapped(std::uint64_t id, bool mapped);
    // `below` is the sibling now directly under it, 0 for the bottom of the stack; an unknown
    // sibling leaves the window where it is.
    void configured(std::uint64_t id, std::int64_t x, std::int64_t y, std::int64_t width,
                    std::int64_t height, std::int64_t border, std::uint64_t below);
    void circulated(std::uint64_t id, bool to_top);
    void reshaped(std::uint64_t id, std::optional<std::vector<CoverBox>> shape);
    void made_opaque(std::uint64_t id, std::optional<std::vector<CoverBox>> opaque);
    void seen_opaque(std::uint64_t id, bool opaque);
    void made_translucent(std::uint64_t id, bool translucent);
    // Whether a compositing manager runs, blending windows with an alpha channel.
    void set_compositor(bool running) { compositor_ = running; }
    bool compositor() const { return compositor_; }

    const StackedWindow* find(std::uint64_t id) const;
    const std::vector<StackedWindow>& windows() const { return windows_; }

    // When the mapped, drawing windows above `host` leave nothing of `target` (the host's
    // own pixels) showing through what they hide: the one topmost window among them that hides it
    // alone, or else every one of them that hides part of it, topmost first. Nothing while some of
    // it shows, or when `host` is not in the stack.
    std::optional<std::vector<std::uint64_t>> covering(std::uint64_t host,
                                                       const CoverBox& target) const;

  private:
    std::vector<StackedWindow>::iterator at(std::uint64_t id);

    std::vector<StackedWindow> windows_;
    bool compositor_ = false;
};

}  // namespace drelvane::background
