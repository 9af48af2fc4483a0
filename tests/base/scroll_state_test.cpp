/*
 * Drives three pieces of scrolling arithmetic with hand-worked numbers: a drag that turns into
 * overscroll at the ends, a smoothed drag velocity, and the scrollbar's track and thumb. Offsets
 * run from 0 at the top down to view minus content, so 1100 of content in a 600 view stops at
 * -500. No state carries over between cases: each drag case builds a new ScrollState, and the
 * other calls take plain values.
 */
#include "base/scroll_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace core::base {
namespace {

TEST(ApplyOverscrollDragTest, Table) {
    struct Case {
        const char* name;
        float offset;
        float overscroll;
        float delta;
        float content;
        float view;
        float offset_after;
        float overscroll_after;
    };
    // The damping uses the stretch already present: with 100 pulled, another 100 counts as 100 *
    // exp(-100/96), about 35.3, giving 135.3.
    const float second_pull = 100.0f + 100.0f * std::exp(-100.0f / 96.0f);
    const std::vector<Case> cases = {
        {"pull past the top", 0, 0, 100, 1100, 600, 0, 100},
        {"pull further, damped", 0, 100, 100, 1100, 600, 0, second_pull},
        {"push past the bottom", -480, 0, -50, 1100, 600, -500, -30},
        {"inside the limits", -100, 0, -50, 1100, 600, -150, 0},
        {"back inside drops the band", -100, 5, -10, 1100, 600, -110, 0},
        {"short content only stretches", 0, 0, 50, 300, 600, 0, 50},
        {"short content keeps its offset at 0", -20, 10, -5, 300, 600, 0,
         10 - 5 * std::exp(-10.0f / 96.0f)},
    };
    // What the offset cannot absorb becomes overscroll: -480 - 50 = -530 is held at -500 and
    // leaves -30.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollState state;
        state.overscroll = c.overscroll;
        float offset = c.offset;
        apply_overscroll_drag(state, offset, c.delta, c.content, c.view);
        EXPECT_FLOAT_EQ(offset, c.offset_after);
        EXPECT_FLOAT_EQ(state.overscroll, c.overscroll_after);
    }
}

TEST(SmoothDragVelocityTest, FiltersOverAClampedStep) {
    struct Case {
        float velocity;
        float delta;
        float dt;
        float clamped_dt;
    };
    // The step is held between 1/240 and 1/15 s, so a dt of 0 never divides by zero. There, -4 /
    // (1/240) = -960 blends with the old 500 to about 225.
    for (const Case& c : {Case{0, 10, 1.0f / 60, 1.0f / 60}, Case{500, -4, 0, 1.0f / 240},
                          Case{-200, 30, 2, 1.0f / 15}}) {
        SCOPED_TRACE(c.dt);
        const float a = std::exp(-c.clamped_dt / 0.02f);
        EXPECT_FLOAT_EQ(smooth_drag_velocity(c.velocity, c.delta, c.dt),
                        c.delta / c.clamped_dt * (1 - a) + a * c.velocity);
    }
}

TEST(ScrollbarGeometryTest, TrackAndThumb) {
    const Rect container{100, 50, 300, 600};
    const auto g = scrollbar_geometry(container, 1800, 0, false, 1);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->track, (Rect{392, 52, 6, 596}));
    // The thumb takes the visible share of the track: 596 * 600 / 1800, about 198.7.
    EXPECT_FLOAT_EQ(g->thumb_length, 596.0f / 3.0f);
    EXPECT_EQ(g->thumb.x, 393.5f);
    EXPECT_EQ(g->thumb.width, 3.0f);
    EXPECT_EQ(g->thumb.y, 52.0f);
    EXPECT_EQ(g->range, 1200.0f);

    const auto bottom = scrollbar_geometry(container, 1800, -1200, false, 1);
    EXPECT_FLOAT_EQ(bottom->thumb.y + bottom->thumb.height, 648.0f);
    // Offsets beyond the limits keep the thumb inside the track.
    EXPECT_EQ(scrollbar_geometry(container, 1800, -5000, false, 1)->thumb.y, bottom->thumb.y);
    EXPECT_EQ(scrollbar_geometry(container, 1800, 300, false, 1)->thumb.y, 52.0f);

    // The proportional length would be under 4 pixels, so the minimum of 48 applies, and it grows
    // with the scale.
    EXPECT_EQ(scrollbar_geometry(container, 100000, 0, false, 1)->thumb_length, 48.0f);
    EXPECT_EQ(scrollbar_geometry(container, 100000, 0, false, 2)->thumb_length, 96.0f);

    const auto dragged = scrollbar_geometry(container, 1800, 0, true, 2);
    // Dragging widens the bar to 10 with a margin of 2, both doubled here by the scale.
    EXPECT_EQ(dragged->track, (Rect{100 + 300 - 20 - 4, 54, 20, 592}));
    EXPECT_EQ(dragged->thumb.width, 10.0f);
    // A scale of 0 or below counts as 1.
    EXPECT_EQ(scrollbar_geometry(container, 1800, 0, false, 0)->track, g->track);

    // A track shorter than the minimum thumb is filled by it.
    const auto tiny = scrollbar_geometry({0, 0, 50, 20}, 1000, 0, false, 1);
    EXPECT_EQ(tiny->thumb_length, 16.0f);
}

TEST(ScrollbarGeometryTest, NoneWithoutSizeOrScrolling) {
    // Content exactly as tall as the view has no range to scroll, so it gets no bar either.
    EXPECT_FALSE(scrollbar_geometry({0, 0, 300, 600}, 600, 0, false, 1));
    EXPECT_FALSE(scrollbar_geometry({0, 0, 300, 600}, 200, 0, false, 1));
    EXPECT_FALSE(scrollbar_geometry({0, 0, 0, 600}, 1800, 0, false, 1));
    EXPECT_FALSE(scrollbar_geometry({0, 0, 300, 0}, 1800, 0, false, 1));
}

}  // namespace
}  // namespace core::base
