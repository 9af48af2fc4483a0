/*
 * Checks the decision whether windows stacked over a background host window hide a whole monitor,
 * and which window ids get the credit. The plain geometry comes first: a set of boxes either
 * leaves a pixel of the target bare or it does not. The rest drives a WindowStack, filled by reset
 * in bottom-to-top order and then changed by calls for single events such as created, configured
 * or reshaped. After a change, covering is asked again for the host and the monitor. It gives the
 * covering ids topmost first, or nullopt while some of the host still shows.
 */
#include "background/window_cover.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace drelvane::background {
namespace {

using Ids = std::vector<std::uint64_t>;

// A CoverBox holds its left, top, right and bottom edges, with right and bottom exclusive, while a
// StackedWindow holds a corner plus width and height. A window at x 960 with width 960 is
// therefore the box from 960 to 1920.
constexpr CoverBox kMonitor{0, 0, 1920, 1080};
// Ids in these tests start at 1 because configured takes 0 as its last argument to mean that no
// window lies below.
constexpr std::uint64_t kHost = 1;

// Gives a mapped window and leaves border, shape, alpha and the other fields at their defaults, so
// a test sets just the property it is about.
StackedWindow window(std::uint64_t id, std::int64_t x, std::int64_t y, std::int64_t width,
                     std::int64_t height) {
    StackedWindow w;
    w.id = id;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    w.mapped = true;
    return w;
}

StackedWindow host() {
    return window(kHost, 0, 0, 1920, 1080);
}

struct BoxesCase {
    const char* name;
    std::vector<CoverBox> boxes;
    bool covers;
};

TEST(BoxesCover, WhetherTheBoxesTogetherLeaveNoPixelOfTheTarget) {
    // Right edges are exclusive, so a box ending at 1919 leaves pixel column 1919 bare. Neither
    // summed areas nor a bounding box would pass all rows: the overlapping quarters add up to more
    // than the target, and the frame around a hole has the target itself as its bounding box.
    const BoxesCase cases[] = {
        {"none", {}, false},
        {"the target itself", {kMonitor}, true},
        {"larger than the target", {{-50, -50, 2000, 1200}}, true},
        {"one pixel short at the right", {{0, 0, 1919, 1080}}, false},
        {"two halves side by side", {{0, 0, 960, 1080}, {960, 0, 1920, 1080}}, true},
        {"two halves with a column between", {{0, 0, 959, 1080}, {960, 0, 1920, 1080}}, false},
        {"two halves one above the other", {{0, 0, 1920, 540}, {0, 540, 1920, 1080}}, true},
        {"four quarters, overlapping",
         {{0, 0, 1000, 600}, {900, 0, 1920, 600}, {0, 500, 1000, 1080}, {900, 500, 1920, 1080}},
         true},
        {"four quarters but one",
         {{0, 0, 960, 540}, {960, 0, 1920, 540}, {0, 540, 960, 1080}},
         false},
        {"a frame around a hole",
         {{0, 0, 1920, 100}, {0, 980, 1920, 1080}, {0, 0, 100, 1080}, {1820, 0, 1920, 1080}},
         false},
        {"empty boxes", {{500, 500, 500, 900}, {0, 0, 1920, 0}}, false},
    };
    for (const BoxesCase& c : cases) {
        EXPECT_EQ(boxes_cover(kMonitor, c.boxes), c.covers) << c.name;
    }
}

TEST(WindowStack, AWindowOverTheWholeMonitorCoversTheHostAndIsNamedAlone) {
    WindowStack stack;
    // The list runs from bottom to top: 7 lies below the host, 8 and 9 above it.
    stack.reset({window(7, 100, 100, 300, 200), host(), window(8, 0, 0, 1920, 1080),
                 window(9, 10, 10, 50, 50)});
    // Window 9 is higher than 8 but too small to matter; as 8 hides the monitor alone, 9 is left
    // out of the answer.
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{8});
}

TEST(WindowStack, WindowsSideBySideCoverTogetherAndAreNamedTopmostFirst) {
    WindowStack stack;
    stack.reset({host(), window(2, 0, 0, 960, 1080), window(3, 960, 0, 960, 1080)});
    EXPECT_EQ(stack.covering(kHost, kMonitor), (Ids{3, 2}));
    // Its border closes a gap a window's inner size leaves.
    StackedWindow bordered = window(2, 0, 0, 958, 1078);
    // The border counts on both sides, so 958 + 2 * 1 = 960 and 1078 + 2 * 1 = 1080, which meets
    // window 3 at x 960.
    bordered.border = 1;
    stack.reset({host(), bordered, window(3, 960, 0, 960, 1080)});
    EXPECT_EQ(stack.covering(kHost, kMonitor), (Ids{3, 2}));
    // With no border, a width of 959 leaves column 959 bare, and one bare column is enough for
    // nullopt.
    stack.reset({host(), window(2, 0, 0, 959, 1080), window(3, 960, 0, 960, 1080)});
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
}

TEST(WindowStack, OnlyMappedDrawingWindowsAboveTheHostCount) {
    WindowStack stack;
    StackedWindow input_only = window(3, 0, 0, 1920, 1080);
    input_only.input_only = true;
    StackedWindow unmapped = window(4, 0, 0, 1920, 1080);
    unmapped.mapped = false;
    // Each window here fills the monitor but fails for a reason of its own: 2 is below the host, 3
    // is input-only and 4 is unmapped.
    stack.reset({window(2, 0, 0, 1920, 1080), host(), input_only, unmapped});
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);

    // An unmapped window keeps its place in the stack, so mapping it is enough to make it a cover.
    stack.mapped(4, true);
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{4});
    stack.mapped(4, false);
    stack.destroyed(3);
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    // The host is not in the stack: nothing covers it.
    EXPECT_EQ(stack.covering(99, kMonitor), std::nullopt);
}

TEST(WindowStack, RestackingMovesACoverAboveOrBelowTheHost) {
    WindowStack stack;
    stack.reset({window(5, 0, 0, 300, 300), host()});
    stack.created(window(2, 0, 0, 1920, 1080));  // on top
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{2});

    // The last argument is the id of the window directly below the new place, and the one before
    // it is the border width.
    stack.configured(2, 0, 0, 1920, 1080, 0, 0);  // to the bottom
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    stack.configured(2, 0, 0, 1920, 1080, 0, kHost);  // just above the host
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{2});
    stack.configured(2, 0, 0, 1920, 1080, 0, 5);  // between the first one and the host
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    // True raises the window to the top, here from below the host to above it.
    stack.circulated(2, true);
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{2});
    // Moved aside, it leaves a strip of the host showing.
    stack.configured(2, 100, 0, 1920, 1080, 0, kHost);
    // The window now spans x 100 to 2020, so columns 0 to 99 of the host stay visible.
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    // Raising the host puts window 2 below it; the next call gives 2 its full-size place back, but
    // directly above 5 and so still under the host.
    stack.circulated(kHost, true);
    stack.configured(2, 0, 0, 1920, 1080, 0, 5);
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    EXPECT_EQ(stack.windows().back().id, kHost);
}

TEST(WindowStack, AShapedWindowCoversOnlyWhereItsShapeIs) {
    WindowStack stack;
    StackedWindow round = window(2, 0, 0, 1920, 1080);
    // Corners cut off, as a rounded frame's shape has them.
    round.shape = std::vector<CoverBox>{{4, 0, 1916, 1080}, {0, 4, 1920, 1076}};
    // The two rectangles leave a bare 4 by 4 pixel square in each corner.
    stack.reset({host(), round});
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);

    // Two shape rectangles, relative to its inner corner, that would fill the monitor but
    // reach beyond the window's own box.
    StackedWindow moved = window(3, 100, 50, 1820, 1030);
    // On the root these would span x 0 to 1920 and y 0 to 550 and 550 to 1080. Clipped to the
    // window's own box they start at x 100 and y 50, so the top left corner that window 2 leaves
    // bare stays bare.
    moved.shape = std::vector<CoverBox>{{-100, -50, 1820, 500}, {-100, 500, 1820, 1030}};
    stack.created(moved);
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    stack.configured(3, 0, 0, 1920, 1080, 0, 2);
    stack.reshaped(3, std::vector<CoverBox>{{0, 0, 1920, 500}, {0, 500, 1920, 1080}});
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{3});

    // Shapes of several windows together: strips over the rounded one's corners.
    stack.reshaped(3, std::vector<CoverBox>{{0, 0, 1920, 8}, {0, 1072, 1920, 1080}});
    // The strips hide rows 0 to 7 and 1072 to 1079, which contain all four cut corners; both
    // windows are needed, so both are named.
    EXPECT_EQ(stack.covering(kHost, kMonitor), (Ids{3, 2}));
    stack.reshaped(3, std::vector<CoverBox>{{0, 0, 1920, 8}});
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    // An empty shape paints nothing; no shape is the whole box again.
    stack.reshaped(3, std::vector<CoverBox>{});
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    stack.reshaped(2, std::nullopt);
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{2});
}

// Without the second argument the window says nothing about opacity, which is not the same as an
// empty list, where it says that no part is opaque.
StackedWindow with_alpha(StackedWindow w, std::optional<std::vector<CoverBox>> opaque = {}) {
    w.alpha = true;
    w.opaque = std::move(opaque);
    return w;
}

StackedWindow translucent(StackedWindow w) {
    w.translucent = true;
    return w;
}

// What was seen matters where a compositor runs and the window has an alpha channel but states no
// opaque region.
StackedWindow seen_opaque(StackedWindow w) {
    w.looks_opaque = true;
    return w;
}

struct BlendCase {
    const char* name;
    bool compositor;
    std::vector<StackedWindow> above;  // over the host, bottom to top
    // Nullopt means that part of the host still shows.
    std::optional<Ids> covering;
};

// A compositor blends a window with an alpha channel over what lies below it: such a window
// hides only what it says is opaque. Without a compositor its pixels replace what is below.
TEST(WindowStack, AWindowWithAnAlphaChannelHidesOnlyWhatItSaysIsOpaqueWhereACompositorRuns) {
    const StackedWindow icons = with_alpha(window(2, 0, 0, 1920, 1080));
    const StackedWindow full_screen = window(3, 0, 0, 1920, 1080);
    // The shadow rows show the offset: the window's corner is at -20, so a region starting at 20
    // begins at monitor x 0, while one starting at 40 begins at x 20 and leaves 20 columns
    // see-through.
    const BlendCase cases[] = {
        {"an icon view's transparent desktop, blended", true, {icons}, std::nullopt},
        {"the same without a compositor", false, {icons}, Ids{2}},
        {"an opaque window over the transparent desktop", true, {icons, full_screen}, Ids{3}},
        {"said opaque all over", true, {with_alpha(full_screen, {{{0, 0, 1920, 1080}}})}, Ids{3}},
        {"said opaque but for a strip",
         true,
         {with_alpha(full_screen, {{{0, 0, 1920, 1070}}})},
         std::nullopt},
        {"an empty opaque region",
         true,
         {with_alpha(full_screen, std::vector<CoverBox>{})},
         std::nullopt},
        // Its shadows lie outside the monitor; the region is relative to its inner corner.
        {"opaque inside shadows beyond the monitor",
         true,
         {with_alpha(window(3, -20, -20, 1960, 1120), {{{20, 20, 1940, 1100}}})},
         Ids{3}},
        {"opaque inside shadows that reach into the monitor",
         true,
         {with_alpha(window(3, -20, -20, 1960, 1120), {{{40, 20, 1940, 1100}}})},
         std::nullopt},
        {"two halves said opaque, side by side",
         true,
         {with_alpha(window(3, 0, 0, 960, 1080), {{{0, 0, 960, 1080}}}),
          with_alpha(window(4, 960, 0, 960, 1080), {{{0, 0, 960, 1080}}})},
         Ids{4, 3}},
        {"an opaque half and a transparent half",
         true,
         {with_alpha(window(3, 0, 0, 960, 1080), {{{0, 0, 960, 1080}}}),
          with_alpha(window(4, 960, 0, 960, 1080))},
         std::nullopt},
        // Saying nothing, a desktop that paints its own wallpaper is seen opaque.
        {"seen opaque all over", true, {seen_opaque(icons)}, Ids{2}},
        {"seen opaque, cut by its shape",
         true,
         {[&] {
             // A window seen opaque is still limited by its shape, so rows 1000 to 1079 stay bare.
             StackedWindow w = seen_opaque(icons);
             w.shape = std::vector<CoverBox>{{0, 0, 1920, 1000}};
             return w;
         }()},
         std::nullopt},
        {"what it says wins over what was seen",
         true,
         {seen_opaque(with_alpha(full_screen, {{{0, 0, 1920, 1070}}}))},
         std::nullopt},
        {"seen opaque only counts for a window with an alpha channel",
         true,
         {seen_opaque(full_screen)},
         Ids{3}},
        // Its opacity blends a window of any depth over what lies below.
        {"a translucent window over the monitor", true, {translucent(full_screen)}, std::nullopt},
        {"the same without a compositor", false, {translucent(full_screen)}, Ids{3}},
        {"translucent though said opaque all over",
         true,
         {translucent(with_alpha(full_screen, {{{0, 0, 1920, 1080}}}))},
         std::nullopt},
        {"translucent though seen opaque", true, {translucent(seen_opaque(icons))}, std::nullopt},
        {"an opaque window over a translucent one",
         true,
         {translucent(window(4, 0, 0, 1920, 1080)), full_screen},
         Ids{3}},
        {"a translucent window over an opaque half",
         true,
         {window(4, 0, 0, 960, 1080), translucent(full_screen)},
         std::nullopt},
    };
    for (const BlendCase& c : cases) {
        WindowStack stack;
        // The host goes in first, at the bottom, so that every window of the case lies above it.
        std::vector<StackedWindow> all{host()};
        all.insert(all.end(), c.above.begin(), c.above.end());
        stack.reset(all);
        stack.set_compositor(c.compositor);
        EXPECT_EQ(stack.covering(kHost, kMonitor), c.covering) << c.name;
    }
}

TEST(WindowStack, ACompositorStartingOrStoppingOrAnOpaqueRegionChangingChangesTheCover) {
    WindowStack stack;
    stack.reset({host(), with_alpha(window(2, 0, 0, 1920, 1080))});
    // A new stack assumes no compositor, so the alpha channel does not matter yet.
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{2});
    stack.set_compositor(true);
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    stack.made_opaque(2, std::vector<CoverBox>{{0, 0, 1920, 1080}});
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{2});
    // A shape still cuts what is said opaque.
    stack.reshaped(2, std::vector<CoverBox>{{0, 0, 1920, 1000}});
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    stack.reshaped(2, std::nullopt);
    // Taking the region back leaves an alpha window that says nothing, which hides nothing while
    // the compositor runs.
    stack.made_opaque(2, std::nullopt);
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    stack.set_compositor(false);
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{2});
}

TEST(WindowStack, AWindowsOpacityAndWhatIsSeenOfItChangeTheCover) {
    WindowStack stack;
    stack.reset({host(), window(2, 0, 0, 1920, 1080), with_alpha(window(3, 0, 0, 1920, 1080))});
    stack.set_compositor(true);
    // Window 3 is on top, but its alpha channel lets the scene through, so the opaque window 2
    // below it is the one named.
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{2});
    stack.made_translucent(2, true);
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    stack.seen_opaque(3, true);
    // Window 3 now hides everything alone, so it makes no difference that 2 beneath it is still
    // translucent.
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{3});
    stack.seen_opaque(3, false);
    EXPECT_EQ(stack.covering(kHost, kMonitor), std::nullopt);
    stack.made_translucent(2, false);
    EXPECT_EQ(stack.covering(kHost, kMonitor), Ids{2});
}

TEST(WindowStack, ACoverOfAnotherMonitorLeavesThisOneShowing) {
    WindowStack stack;
    // Boxes are in root coordinates, so the right monitor starts at x 1920, exactly where window 2
    // ends without touching it.
    const CoverBox right{1920, 0, 3840, 1080};
    stack.reset({window(kHost, 1920, 0, 1920, 1080), window(2, 0, 0, 1920, 1080)});
    EXPECT_EQ(stack.covering(kHost, right), std::nullopt);
    // This one spans x 1900 to 3840; reaching 20 pixels into the left monitor does not stop it
    // from covering the right one.
    stack.created(window(3, 1900, 0, 1940, 1080));
    EXPECT_EQ(stack.covering(kHost, right), Ids{3});
}

}  // namespace
}  // namespace drelvane::background
