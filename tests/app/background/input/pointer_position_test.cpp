#include "background/input/pointer_position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace drelvane::background {
namespace {

using core::engine::msg::Pointer;

TEST(PointerPosition, PlaceOnTheMonitorAndTheClamp) {
    const ScreenRect left_of_primary{-1920, 0, 0, 1080};
    const UnitPoint at = pointer_position(left_of_primary, -960, 270);
    EXPECT_FLOAT_EQ(at.x, 0.5f);
    EXPECT_FLOAT_EQ(at.y, 0.25f);
    // A degenerate monitor counts as one pixel, so nothing divides by zero.
    const UnitPoint flat = pointer_position(ScreenRect{10, 10, 10, 11}, 12, 13);
    EXPECT_FLOAT_EQ(flat.x, 2.0f);
    EXPECT_FLOAT_EQ(flat.y, 3.0f);

    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(clamp_unit(-0.5f), 0.0f);
    EXPECT_EQ(clamp_unit(1.5f), 1.0f);
    EXPECT_EQ(clamp_unit(0.25f), 0.25f);
    EXPECT_EQ(clamp_unit(inf), 1.0f);
    EXPECT_EQ(clamp_unit(-inf), 0.0f);
    EXPECT_TRUE(std::isnan(clamp_unit(std::nanf(""))));
}

// One press on the desktop, dragged off the monitor and released there; then presses the
// desktop test refuses or that miss the monitor.
TEST(DesktopPointerEvent, PressesOnTheDesktopStartADragThatEndsAtTheNextRelease) {
    const ScreenRect monitor{0, 0, 100, 50};
    std::atomic<bool> pressed{false};
    bool desktop = true;
    int asked = 0;
    const auto on_desktop = [&](std::int32_t, std::int32_t) {
        ++asked;
        return desktop;
    };
    const struct {
        DesktopMouse event;
        std::int32_t x;
        std::int32_t y;
        bool desktop;
        bool touch;
        std::optional<Pointer> sent;
        bool pressed_after;
    } steps[] = {
        {DesktopMouse::Move, 10, 10, true, true, std::nullopt, false},  // no press yet
        {DesktopMouse::LeftUp, 10, 10, true, true, std::nullopt, false},
        {DesktopMouse::LeftDown, 50, 25, true, true, Pointer{0.5f, 0.5f, 1.0f, 0}, true},
        {DesktopMouse::Move, 150, -10, true, true, Pointer{1.0f, 0.0f, 1.0f, 1}, true},
        {DesktopMouse::LeftUp, 200, 60, true, true, Pointer{1.0f, 1.0f, 1.0f, 2}, false},
        {DesktopMouse::LeftDown, 50, 25, false, true, std::nullopt, false},  // on a window
        {DesktopMouse::LeftDown, 100, 25, true, true, std::nullopt, false},  // right edge
        {DesktopMouse::LeftDown, 50, 50, true, true, std::nullopt, false},   // bottom edge
        {DesktopMouse::LeftDown, -1, 25, true, true, std::nullopt, false},
        // Touch animation off: the press still marks the drag, nothing is sent.
        {DesktopMouse::LeftDown, 0, 0, true, false, std::nullopt, true},
        {DesktopMouse::Move, 1, 1, true, false, std::nullopt, true},
        {DesktopMouse::LeftUp, 1, 1, true, true, Pointer{0.01f, 0.02f, 1.0f, 2}, false},
    };
    for (const auto& step : steps) {
        desktop = step.desktop;
        const auto sent = desktop_pointer_event(step.event, monitor, step.x, step.y, pressed,
                                                on_desktop, step.touch);
        SCOPED_TRACE(testing::Message() << int(step.event) << " at " << step.x << "," << step.y);
        ASSERT_EQ(sent.has_value(), step.sent.has_value());
        if (sent) {
            EXPECT_FLOAT_EQ(sent->x, step.sent->x);
            EXPECT_FLOAT_EQ(sent->y, step.sent->y);
            EXPECT_EQ(sent->weight, 1.0f);
            EXPECT_EQ(sent->phase, step.sent->phase);
        }
        EXPECT_EQ(pressed.load(), step.pressed_after);
    }
    // The desktop is asked about presses on the monitor only.
    EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace drelvane::background
