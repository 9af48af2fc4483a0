// Pointer input through UiManager::handle_message: hover and press states, clicks and drags
// sent to the main thread, wheel and touch scrolling, flings, overscroll and scrollbars.

#include "base/ui_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/camera_orthographic.h"
#include "engine/engine_message.h"
#include "engine/scene.h"
#include "platform/window_event.h"
#include "support/manual_ui_clock.h"
#include "support/recording_widget.h"
#include "support/ui_test_hub.h"

namespace core::base {
namespace {

using korvel_test::RecordingWidget;
using korvel_test::WidgetLog;
using platform::MouseButton;
using platform::ScrollUnit;
using platform::TouchPhase;
using platform::WindowEvent;
using namespace layout;
using namespace std::chrono_literals;

// A message holds its event by shared pointer to const, so the helpers below only choose the event
// kind and leave the wrapping to this function.
engine::EngineMessage window_event(WindowEvent::Kind kind) {
    return engine::msg::WindowEvent{
        std::make_shared<const WindowEvent>(WindowEvent{std::move(kind)})};
}
engine::EngineMessage cursor(double x, double y) {
    return window_event(WindowEvent::CursorMoved{x, y});
}
// A button event carries no position. The press lands where the last cursor event put the pointer,
// so a test must send cursor() first.
engine::EngineMessage button(bool pressed, MouseButton which = MouseButton::Left) {
    return window_event(WindowEvent::MouseInput{which, pressed, 0});
}
// Negative y moves the content up, which makes the list's scroll offset more negative. The
// horizontal part stays 0 throughout.
engine::EngineMessage wheel(ScrollUnit unit, double y) {
    return window_event(WindowEvent::MouseWheel{unit, 0, y});
}
engine::EngineMessage touch(TouchPhase phase, double x, double y) {
    return window_event(WindowEvent::Touch{7, phase, x, y});
}

// What the UI sent to the main thread.
struct Sent {
    std::vector<std::uint64_t> clicks;
    std::vector<std::uint64_t> drags;
};

// A page 400 x 600: a header button (0, 0, 400, 100) above a scrollable list (0, 100, 400, 500)
// of fifteen buttons 90 px high, 10 px apart, 1510 px of content in all.
class UiPointerTest : public ::testing::Test {
  protected:
    // Time stands still unless a test advances it, so the velocities and rest times measured
    // during touches are reproducible.
    UiPointerTest() { ui.clock = time.clock(); }

    // Item i is laid out at y 110 + 100 * i, and the content is 15 * 90 + 16 * 10 = 1510 px high.
    // With 500 px in view, the offset runs from 0 at the top to -1010 at the bottom. Items are
    // appended, so a test that builds a second page must clear `items` first.
    void build_page(float scale = 1.0f) {
        root = ui.spawn_node(std::nullopt, Fill{});
        header = button_node(root, Dock{true, true, 100, 0});
        list = ui.spawn_node(root, Dock{true, true, 100, 1});
        ui.nodes.at(list).scrollable = true;
        for (std::uint64_t i = 0; i < 15; ++i) {
            items.push_back(button_node(list, Grid{90, 10, i, 1}));
        }
        place(400, 600, scale);
    }

    std::uint64_t button_node(std::optional<std::uint64_t> parent, NodeLayout layout,
                              bool interactive = true) {
        return ui.spawn_widget(RecordingWidget(scene, interactive), parent, std::move(layout));
    }

    // Nodes have no usable rectangles until a viewport message has laid them out, so tests call
    // this after spawning and again after adding nodes.
    void place(float width, float height, float scale = 1.0f) {
        engine::msg::ViewportChanged v;
        v.ui_viewport = {0, 0, width, height};
        v.scale_factor = scale;
        send(v);
    }

    bool send(const engine::EngineMessage& message) {
        return ui.handle_message(message, scene, test_hub.hub);
    }

    // Taking the messages empties the hub, so each call reports only what was sent since the last
    // one, and a bare call discards it. To check clicks and drags of the same event, keep the
    // result. The order between a click and a drag is lost, and other message types are dropped.
    Sent sent() {
        Sent out;
        for (const auto& message : test_hub.take_main()) {
            if (const auto* click = message.get_if<engine::msg::UiClick>()) {
                out.clicks.push_back(click->node_id);
            } else if (const auto* drag = message.get_if<engine::msg::UiDrag>()) {
                // A drag is useless to its receiver without the pointer event behind it, so every
                // drag read here is checked for one.
                EXPECT_TRUE(drag->event && drag->event->is<engine::msg::WindowEvent>());
                out.drags.push_back(drag->node_id);
            }
        }
        return out;
    }

    std::int32_t state(std::uint64_t id) const { return ui.nodes.at(id).state; }
    // Zero means scrolled to the top and negative values mean further down. An unknown id throws,
    // which fails the test.
    float offset(std::uint64_t id) const { return ui.nodes.at(id).scroll_offset.y; }

    // Touch moves of `dy` each, 1/60 s apart, from (200, y).
    void swipe(float y, float dy, int moves) {
        // The finger stays down when swipe() returns. The caller decides whether to lift, cancel
        // or keep moving it.
        send(touch(TouchPhase::Started, 200, y));
        for (int i = 1; i <= moves; ++i) {
            // The clock must move before each touch move, since speed is distance over time: 20 px
            // every 1/60 s is 1200 px/s.
            time.advance(std::chrono::duration<double>(1.0 / 60.0));
            send(touch(TouchPhase::Moved, 200, y + dy * float(i)));
        }
    }

    korvel_test::ManualUiClock time;
    korvel_test::UiTestHub test_hub;
    engine::Scene scene{1, engine::CameraOrthographic(0, 0, 400, 600, -1, 1, 0, true)};
    // Some tests move a fresh manager in here to start clean. They must then set its clock again,
    // because the fixture's constructor did so only for the first one.
    UiManager ui;
    std::uint64_t root = 0;
    std::uint64_t header = 0;
    std::uint64_t list = 0;
    std::vector<std::uint64_t> items;
};

TEST_F(UiPointerTest, MouseHoverPressAndRelease) {
    build_page();
    EXPECT_TRUE(send(cursor(50, 50)));
    EXPECT_EQ(state(header), kNodeHover);
    EXPECT_EQ(state(items[0]), kNodeIdle);

    // Only the left button presses: the right one leaves the node hovered and sends no click.
    send(button(true, MouseButton::Right));
    EXPECT_EQ(state(header), kNodeHover);
    EXPECT_TRUE(sent().clicks.empty());

    EXPECT_TRUE(send(button(true)));
    EXPECT_EQ(state(header), kNodePressed);
    Sent press = sent();
    EXPECT_EQ(press.clicks, std::vector<std::uint64_t>{header});  // at once, on the press
    EXPECT_EQ(press.drags, std::vector<std::uint64_t>{header});

    // While the header is held, each pointer event sends it one more drag: one for this move and
    // one for the release below. Neither repeats the click.
    send(cursor(60, 60));
    EXPECT_EQ(sent().drags, std::vector<std::uint64_t>{header});
    send(button(false));
    EXPECT_EQ(state(header), kNodeHover);
    EXPECT_EQ(sent().drags, std::vector<std::uint64_t>{header});

    send(cursor(200, 115));
    EXPECT_EQ(state(header), kNodeIdle);
    EXPECT_EQ(state(items[0]), kNodeHover);
    // A press between two buttons takes nothing.
    send(cursor(200, 205));
    // items[0] ends at y 200 and items[1] starts at 210, so 205 falls on the list itself. The
    // false result tells the caller that the UI did not use the press.
    EXPECT_FALSE(send(button(true)));
    EXPECT_TRUE(sent().clicks.empty());
}

// In the 400 x 400 window the panel covers 100 to 300 on both axes and the inner button 110 to
// 290. The point (200, 200) therefore lies in all four nodes, while (105, 105) misses the inner
// one.
TEST_F(UiPointerTest, TheTopmostInteractiveNodeTakesTheEvent) {
    const auto below = button_node(std::nullopt, Fill{});
    const auto panel = button_node(std::nullopt, Inset{100, 100, 100, 100});
    const auto inner = button_node(panel, Inset{10, 10, 10, 10});
    const auto label = button_node(panel, Fill{}, false);  // drawn above, but not interactive
    place(400, 400);
    send(cursor(200, 200));
    send(button(true));
    EXPECT_EQ(state(inner), kNodePressed);
    EXPECT_EQ(state(panel), kNodeIdle);
    EXPECT_EQ(state(below), kNodeIdle);
    EXPECT_EQ(state(label), kNodeIdle);
    EXPECT_EQ(sent().clicks, std::vector<std::uint64_t>{inner});

    send(button(false));
    send(cursor(105, 105));  // on the panel's own rim
    send(button(true));
    EXPECT_EQ(sent().clicks, std::vector<std::uint64_t>{panel});
}

TEST_F(UiPointerTest, APressedNodeKeepsThePointerUntilItIsReleased) {
    // A slider whose knob is a button of its own, and a button on top of both.
    const auto slider = button_node(std::nullopt, Inset{0, 0, 0, 300});
    const auto knob = button_node(slider, Inset{300, 10, 10, 10});
    const auto other = button_node(std::nullopt, Inset{0, 200, 0, 100});
    place(400, 400);
    struct Case {
        const char* name;
        bool touch;
        std::vector<engine::EngineMessage> after_press;
    };
    const std::vector<Case> cases = {
        {"release over another button", false, {cursor(100, 250), button(false)}},
        {"release outside the window", false, {cursor(-80, 900), button(false)}},
        {"release over its own knob", false, {cursor(350, 50), button(false)}},
        {"touch lifted over another button",
         true,
         {touch(TouchPhase::Moved, 100, 250), touch(TouchPhase::Ended, 100, 250)}},
        {"touch cancelled outside",
         true,
         {touch(TouchPhase::Moved, 100, 900), touch(TouchPhase::Cancelled, 100, 900)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.touch) {
            send(touch(TouchPhase::Started, 50, 50));
        } else {
            send(cursor(50, 50));
            send(button(true));
        }
        // The counts below mean nothing unless the slider really took the press, so a failure here
        // ends the test.
        ASSERT_EQ(state(slider), kNodePressed);
        // Discards the click and drag of the press itself, so that what follows counts only later
        // events.
        sent();
        for (const auto& message : c.after_press) {
            send(message);
        }
        // This asserts only that the press is over, not whether the node ends up idle or hovered.
        EXPECT_NE(state(slider), kNodePressed);
        const Sent after = sent();
        EXPECT_TRUE(after.clicks.empty());
        // One drag for the move and one for the release or cancel. Both go to the pressed slider
        // even when the pointer is over another node or outside the window.
        EXPECT_EQ(std::count(after.drags.begin(), after.drags.end(), slider), 2);
        EXPECT_EQ(std::count(after.drags.begin(), after.drags.end(), other), 0);
        EXPECT_EQ(std::count(after.drags.begin(), after.drags.end(), knob), 0);
        EXPECT_NE(state(other), kNodePressed);
        EXPECT_NE(state(knob), kNodePressed);
    }
}

// The distance a finger may stray and still click grows with the scale factor. At scale 1, 20 px
// still clicks and 30 does not; at scale 2, 30 px clicks and 60 does not.
TEST_F(UiPointerTest, TouchTapClicksWhenLiftedNearWhereItPressed) {
    struct Case {
        float moved;
        float scale;
        bool clicks;
    };
    for (const Case& c : {Case{0, 1, true}, Case{20, 1, true}, Case{30, 1, false},
                          Case{30, 2, true}, Case{60, 2, false}}) {
        SCOPED_TRACE(::testing::Message() << c.moved << " px at scale " << c.scale);
        // Each case starts from a new manager, so no press, node or touch position carries over
        // from the case before.
        UiManager fresh;
        ui = std::move(fresh);
        ui.clock = time.clock();
        const auto big = button_node(std::nullopt, Fraction{0, 0, 1, 1});
        place(400, 400, c.scale);
        send(touch(TouchPhase::Started, 100, 100));
        EXPECT_EQ(state(big), kNodePressed);
        EXPECT_TRUE(sent().clicks.empty());  // not before the finger lifts
        send(touch(TouchPhase::Moved, 100 + c.moved, 100));
        send(touch(TouchPhase::Ended, 100 + c.moved, 100));
        EXPECT_EQ(sent().clicks.size(), c.clicks ? 1u : 0u);
        EXPECT_EQ(state(big), kNodeIdle);
        // The cursor move a touch screen makes on the touch point gives no hover.
        send(cursor(100.5 + c.moved, 100));
        // The cursor event lies half a pixel from the lift, so recognising it as an echo of the
        // touch must allow for a small difference in position.
        EXPECT_EQ(state(big), kNodeIdle);
    }
}

TEST_F(UiPointerTest, WheelScrollsTheListUnderThePointer) {
    build_page();
    send(cursor(200, 300));
    // One wheel event with the offset before it and the offset expected after it. A line counts as
    // 80 px and pixels are taken as they are, so one line up from -200 gives -120. The last two
    // cases run into the limits: 0 + 80 stays 0, and -30 - 8000 stops at -1010.
    struct Step {
        ScrollUnit unit;
        double y;
        float from;
        float to;
    };
    for (const Step& s :
         {Step{ScrollUnit::Lines, -1, 0, -80}, Step{ScrollUnit::Pixels, -35.5, -80, -115.5},
          Step{ScrollUnit::Lines, 1, -200, -120}, Step{ScrollUnit::Lines, 1, 0, 0},
          Step{ScrollUnit::Lines, -100, -30, -1010}}) {
        SCOPED_TRACE(::testing::Message() << s.y << " from " << s.from);
        // Setting the start offset directly keeps the steps independent of each other's results.
        ui.nodes.at(list).scroll_offset.y = s.from;
        send(wheel(s.unit, s.y));
        EXPECT_EQ(offset(list), s.to);
        EXPECT_EQ(ui.scroll_states.at(list).fade, 1.0f);
    }
    // The children are drawn where the list scrolled them.
    EXPECT_EQ(ui.nodes.at(items[14]).visual_rect.y, 100 + 10 + 1400 - 1010);

    ui.nodes.at(list).scroll_offset.y = -100;
    send(cursor(200, 50));  // over the header
    send(wheel(ScrollUnit::Lines, -1));
    // The list scrolls only with the pointer over it, so a wheel event above the header leaves it
    // alone.
    EXPECT_EQ(offset(list), -100);

    // Over a scroll blocker nothing scrolls; the pointer's node is the one drawn there now.
    send(cursor(200, 300));
    const std::uint64_t under = items[2];
    // items[2] is laid out at y 310 to 400 and drawn 100 px higher, so the pointer at 300 sits on
    // its bottom edge. This confirms that the node is hit before it is made a blocker; otherwise
    // the next check could pass for the wrong reason.
    ASSERT_TRUE(ui.interactive_hit(under, 200, 300));
    ui.set_scroll_blocker(under, true);
    send(wheel(ScrollUnit::Lines, -1));
    EXPECT_EQ(offset(list), -100);
}

TEST_F(UiPointerTest, ScrollTargetsAreHitWhereTheyAreDrawn) {
    build_page();
    // A smaller list inside the long one, at (20, 1100..1300) of the long list's layout.
    const auto inner = ui.spawn_node(items[9], Fill{});
    ui.nodes.at(inner).scrollable = true;
    // Content 400 px high inside a 90 px item gives the inner list something to scroll.
    ui.spawn_node(inner, Sized{true, false, 0, 400});
    place(400, 600);
    EXPECT_EQ(ui.scroll_target_at(200, 300), list);

    // Scrolled so that the inner list shows at 300 although laid out below the window.
    ui.nodes.at(list).scroll_offset.y = -750;
    // Writing an offset does not move anything by itself. The layout call recomputes the visual
    // rectangles that the hit test relies on.
    ui.layout(test_hub.hub, scene);
    // items[9] is laid out at y 1010 to 1100, so an offset of -750 draws it at 260 to 350, around
    // the tested 300.
    const Rect& drawn = ui.nodes.at(inner).visual_rect;
    ASSERT_LE(drawn.y, 300);
    ASSERT_GE(drawn.y + drawn.height, 300);
    // Scrolling leaves layout_rect alone and shifts visual_rect only. A hit test on the layout
    // rectangle would miss the inner list here.
    ASSERT_GT(ui.nodes.at(inner).layout_rect.y, 600);
    EXPECT_EQ(ui.scroll_target_at(200, 300), inner);

    // Scrolled out of the list's view it is no target, wherever its layout lies.
    ui.nodes.at(list).scroll_offset.y = -1010;
    ui.layout(test_hub.hub, scene);
    EXPECT_LT(ui.nodes.at(inner).visual_rect.y + ui.nodes.at(inner).visual_rect.height, 100);
    // At -1010 the inner list would be drawn at y 0 to 90, which contains 50, but that part is
    // clipped away by the long list, which starts at 100.
    EXPECT_EQ(ui.scroll_target_at(200, 50), std::nullopt);

    // A later sibling drawn over the list keeps it from scrolling there.
    const auto cover = button_node(root, Inset{0, 500, 0, 0});
    place(400, 600);
    EXPECT_EQ(ui.scroll_target_at(200, 550), std::nullopt);
    // Hiding the cover takes effect on the next query, with no layout in between.
    ui.nodes.at(cover).visible = false;
    EXPECT_EQ(ui.scroll_target_at(200, 550), list);
}

// At the top there is nothing left to scroll, so a downward drag goes into the overscroll and the
// offset stays 0. Resistance grows with the stretch: the first 100 px count in full, while the
// next 100 px add only 100 * exp(-100 / 96), about 35.3.
TEST_F(UiPointerTest, TouchDragStretchesPastTheTopAndSpringsBack) {
    build_page();
    swipe(300, 100, 1);
    EXPECT_EQ(ui.drag_target, list);
    EXPECT_EQ(offset(list), 0);
    EXPECT_FLOAT_EQ(ui.scroll_states.at(list).overscroll, 100);
    EXPECT_EQ(ui.nodes.at(items[0]).visual_rect.y, 210);  // the band shifts the children
    time.advance(std::chrono::duration<double>(1.0 / 60.0));
    send(touch(TouchPhase::Moved, 200, 500));
    EXPECT_FLOAT_EQ(ui.scroll_states.at(list).overscroll, 100 + 100 * std::exp(-100.0f / 96.0f));
    EXPECT_TRUE(ui.is_scrolling());
    // Nothing springs back while the finger holds it.
    EXPECT_FALSE(ui.update(1.0f / 64));
    EXPECT_GT(ui.scroll_states.at(list).overscroll, 100);

    send(touch(TouchPhase::Ended, 200, 500));
    ui.scroll_states.at(list).velocity = 0;  // only the spring, no fling
    // A round starting value makes the number of spring steps below exact, whatever the drag left
    // behind.
    ui.scroll_states.at(list).overscroll = 100;
    int steps = 0;
    // The list's entry may be dropped once it comes to rest, so the loop checks that it exists
    // before reading it. The step limit ends the loop if the spring never settles.
    while (ui.scroll_states.count(list) && ui.scroll_states.at(list).overscroll != 0 &&
           steps < 100) {
        EXPECT_TRUE(ui.update(1.0f / 64));
        ++steps;
    }
    // 35 steps of 1/64 s are about 0.55 s.
    EXPECT_EQ(steps, 35);
    EXPECT_FALSE(ui.is_scrolling());
}

// With 100 px of content in a 600 px view the offset has no range at all, so the whole swipe
// becomes overscroll. A value below -40 shows that the moves after the first still add to it.
TEST_F(UiPointerTest, ShortContentOnlyStretches) {
    root = ui.spawn_node(std::nullopt, Fill{});
    list = ui.spawn_node(root, Fill{});
    ui.nodes.at(list).scrollable = true;
    ui.spawn_node(list, Sized{true, false, 0, 100});
    place(400, 600);
    swipe(300, -40, 3);
    EXPECT_EQ(offset(list), 0);
    EXPECT_LT(ui.scroll_states.at(list).overscroll, -40);
}

TEST_F(UiPointerTest, AFlingFollowsAQuickLiftAndARestingFingerLeavesNone) {
    struct Case {
        const char* name;
        std::chrono::milliseconds rest;
        bool flings;
    };
    for (const Case& c : {Case{"lifted at once", 0ms, true}, Case{"lifted after 60 ms", 60ms, true},
                          Case{"rested 100 ms", 100ms, false}}) {
        SCOPED_TRACE(c.name);
        UiManager fresh;
        ui = std::move(fresh);
        ui.clock = time.clock();
        // build_page() appends, and the ids left from the previous case belong to a manager that
        // is gone.
        items.clear();
        build_page();
        swipe(500, -20, 10);
        EXPECT_EQ(offset(list), -200);
        // Read before the lift and the update, because the update slows the fling and the offset
        // check below needs the speed it started from.
        const float velocity = ui.scroll_states.at(list).velocity;
        // The measured speed may lag behind the finger's, so the test asks for no more than half
        // of it.
        EXPECT_LT(velocity, -600);  // the finger ran at 1200 px/s
        // No move is sent during the rest, so the lift has to judge by the age of the last one.
        // The cases put the limit between 60 and 100 ms.
        time.advance(c.rest);
        send(touch(TouchPhase::Ended, 200, 300));
        EXPECT_EQ(ui.drag_target, std::nullopt);
        ui.update(1.0f / 64);
        if (c.flings) {
            // A step moves the list by the speed it had before slowing: velocity times 1/64 s.
            EXPECT_FLOAT_EQ(offset(list), -200 + velocity / 64);
            EXPECT_TRUE(ui.is_scrolling());
        } else {
            EXPECT_EQ(offset(list), -200);
            EXPECT_FALSE(ui.is_scrolling());
        }
        // A new touch stops a running fling.
        send(touch(TouchPhase::Started, 200, 300));
        EXPECT_EQ(ui.scroll_states.at(list).velocity, 0);
        send(touch(TouchPhase::Cancelled, 200, 300));
    }
}

TEST_F(UiPointerTest, FlingSlowsStopsAndKeepsToTheLimits) {
    build_page();
    ui.nodes.at(list).scroll_offset.y = -800;
    ui.scroll_states[list].velocity = 1000;
    EXPECT_TRUE(ui.update(1.0f / 64));
    // -800 + 1000 / 64 = -784.375: the position advances with the old speed, and only then does
    // the speed decay by exp(-2 / 64).
    EXPECT_FLOAT_EQ(offset(list), -784.375f);
    EXPECT_NEAR(ui.scroll_states.at(list).velocity, 1000 * std::exp(-2.0f / 64), 1e-3);
    EXPECT_NEAR(ui.scroll_states.at(list).velocity, 969.2, 0.1);
    // 400 steps cover 6.25 s, which bounds the loop should the fling never stop.
    for (int i = 0; i < 400 && ui.is_scrolling(); ++i) {
        ui.update(1.0f / 64);
    }
    EXPECT_FALSE(ui.is_scrolling());
    // Slowed below 12 px/s after about half its speed in pixels, short of the top.
    EXPECT_LT(offset(list), -250);
    // Speed that decays at a rate of 2 per second carries the list about 1000 / 2 = 500 px in all,
    // from -800 to near -300.
    EXPECT_GT(offset(list), -320);

    // Unhindered, this fling would run about 2500 px, far more than is left, so it has to end at
    // the limit. The entry is reached with [] because a finished fling may have removed it.
    ui.scroll_states[list].velocity = -5000;
    for (int i = 0; i < 400 && ui.is_scrolling(); ++i) {
        ui.update(1.0f / 64);
    }
    EXPECT_EQ(offset(list), -1010);  // stopped at the bottom
    EXPECT_TRUE(ui.update(0)) << "the list is not yet drawn where the fling left it";
    ui.layout(test_hub.hub, scene);
    // Once the layout has drawn the final offset, nothing is left to animate and the update
    // reports no more work.
    EXPECT_FALSE(ui.update(0));
}

TEST_F(UiPointerTest, ScrollbarShowsFadesAndFollowsTheOffset) {
    build_page();
    RecordingWidget track(scene, false);
    RecordingWidget thumb(scene, false);
    // The widgets are moved into the manager below, so their logs must be shared beforehand to
    // stay readable.
    const std::shared_ptr<WidgetLog> track_log = track.log;
    const std::shared_ptr<WidgetLog> thumb_log = thumb.log;
    const auto track_id = ui.spawn_widget(std::move(track), list, Fill{});
    const auto thumb_id = ui.spawn_widget(std::move(thumb), list, Fill{});
    ui.attach_scrollbar(list, track_id, thumb_id);
    place(400, 600);
    // A scrollbar stays hidden until its list is scrolled.
    EXPECT_FALSE(ui.nodes.at(track_id).visible);

    send(cursor(200, 300));
    send(wheel(ScrollUnit::Pixels, -505));  // half way
    const UiNode& t = ui.nodes.at(track_id);
    EXPECT_TRUE(t.visible);
    // The track sits 2 px inside the list's right, top and bottom edges and is 6 px wide: x = 400
    // - 2 - 6 and height = 500 - 4.
    EXPECT_EQ(t.layout_rect, (Rect{392, 102, 6, 496}));
    EXPECT_EQ(t.clip_rect, t.layout_rect);
    EXPECT_EQ(track_log->opacity, 0.25f);
    EXPECT_EQ(thumb_log->opacity, 0.7f);
    EXPECT_EQ(thumb_log->corner_radius, 10.0f);
    // The thumb takes the same share of the track as the view takes of the content, about 164.2
    // px. The remaining 331.8 px are its travel, so half way down it starts near y 267.9.
    const float thumb_length = 496.0f * 500.0f / 1510.0f;
    EXPECT_FLOAT_EQ(ui.nodes.at(thumb_id).layout_rect.y, 102 + 0.5f * (496 - thumb_length));
    ui.layout(test_hub.hub, scene);  // pinned: the list's scrolling does not move it
    EXPECT_EQ(ui.nodes.at(track_id).visual_rect, (Rect{392, 102, 6, 496}));

    // The fade runs linearly over one second: after 0.5 s both opacities are halved. The next 0.6
    // s go past the end, where the value stops at 0 and the bar is hidden.
    EXPECT_TRUE(ui.update(0.5f));
    EXPECT_FLOAT_EQ(*track_log->opacity, 0.125f);
    EXPECT_FLOAT_EQ(*thumb_log->opacity, 0.35f);
    EXPECT_TRUE(ui.update(0.6f));
    EXPECT_FALSE(ui.nodes.at(track_id).visible);
    EXPECT_FALSE(ui.nodes.at(thumb_id).visible);
    EXPECT_EQ(thumb_log->opacity, 0.0f);
    ui.layout(test_hub.hub, scene);  // hides the bar's entities
    EXPECT_FALSE(ui.update(1.0f / 64));
    EXPECT_FALSE(ui.is_scrolling());
}

TEST_F(UiPointerTest, ScrollbarsStayPutDuringATouchDragOfTheContent) {
    build_page();
    const auto track_id = button_node(list, Fill{}, false);
    const auto thumb_id = button_node(list, Fill{}, false);
    ui.attach_scrollbar(list, track_id, thumb_id);
    // Four moves of -30 px give the offset of -120. That corresponds to a thumb about 39 px
    // further down, yet it stays at 102 until the finger lifts.
    swipe(500, -30, 4);
    EXPECT_EQ(offset(list), -120);
    EXPECT_TRUE(ui.nodes.at(thumb_id).visible);
    EXPECT_EQ(ui.nodes.at(thumb_id).layout_rect.y, 102);  // where the touch found it
    send(touch(TouchPhase::Ended, 200, 380));
    EXPECT_GT(ui.nodes.at(thumb_id).layout_rect.y, 102);
}

TEST_F(UiPointerTest, DraggingTheScrollbarMovesTheContent) {
    build_page();
    const auto track_id = button_node(list, Fill{}, false);
    const auto thumb_id = button_node(list, Fill{}, false);
    ui.attach_scrollbar(list, track_id, thumb_id);
    // No scrollbar to grab while it is hidden: the touch drags the content.
    send(touch(TouchPhase::Started, 395, 300));
    EXPECT_EQ(ui.scrollbar_drag, std::nullopt);
    EXPECT_EQ(ui.drag_target, list);
    send(touch(TouchPhase::Cancelled, 395, 300));

    send(touch(TouchPhase::Started, 395, 300));  // shown now
    send(touch(TouchPhase::Ended, 395, 300));
    // x 395 lies on the 6 px track, but y 300 is below the thumb, which ends near 266 at offset 0.
    // A touch anywhere on a visible track therefore grabs the bar.
    send(touch(TouchPhase::Started, 395, 300));
    EXPECT_EQ(ui.scrollbar_drag, list);
    EXPECT_EQ(ui.drag_target, std::nullopt);
    EXPECT_EQ(ui.nodes.at(track_id).layout_rect.width, 10);  // wider while held
    EXPECT_TRUE(ui.is_scrolling());
    time.advance(std::chrono::duration<double>(1.0 / 60.0));
    send(touch(TouchPhase::Moved, 395, 350));
    const float thumb_length = 496.0f * 500.0f / 1510.0f;
    // The thumb's travel of about 331.8 px stands for 1010 px of content, so 50 px of finger
    // movement scroll about 152.2 px. The distance counts from where the touch began, so the grab
    // itself causes no jump. Moving down scrolls down, the reverse of dragging the content.
    EXPECT_FLOAT_EQ(offset(list), -50 * 1010 / (496 - thumb_length));
    EXPECT_EQ(ui.scroll_states.at(list).fade, 1.0f);
    ui.update(0.5f);
    // Half a second would otherwise have brought the fade to 0.5.
    EXPECT_EQ(ui.scroll_states.at(list).fade, 1.0f);  // held: no fading
    send(touch(TouchPhase::Moved, 395, 2000));
    // Far beyond the end of the track the offset stops at the limit.
    EXPECT_EQ(offset(list), -1010);
    send(touch(TouchPhase::Ended, 395, 2000));
    EXPECT_EQ(ui.scrollbar_drag, std::nullopt);
    EXPECT_EQ(ui.nodes.at(track_id).layout_rect.width, 6);
}

TEST_F(UiPointerTest, ANewViewportDropsFlingsAndClampsOffsets) {
    build_page();
    ui.nodes.at(list).scroll_offset.y = -1010;
    ui.scroll_states[list].velocity = -300;
    place(400, 600);  // the same viewport keeps the motion
    EXPECT_EQ(ui.scroll_states.at(list).velocity, -300);
    place(400, 1200);
    // A changed size discards the whole scroll state, fling included. The list is now 1100 px
    // high, so the old offset of -1010 is pulled back to -(1510 - 1100) = -410.
    EXPECT_EQ(ui.scroll_states.count(list), 0u);
    EXPECT_EQ(offset(list), -(1510 - 1100));
    place(400, 1200, 2);  // twice the content in 1100 px
    EXPECT_EQ(offset(list), -(1510 - 1100));
}

TEST_F(UiPointerTest, ADisabledUiTakesNoPointer) {
    build_page();
    // Disabled only after the page is laid out, so the header really lies under the pointer and
    // only the flag keeps it from reacting.
    ui.enabled = false;
    EXPECT_FALSE(send(cursor(50, 50)));
    EXPECT_FALSE(send(button(true)));
    EXPECT_EQ(state(header), kNodeIdle);
    EXPECT_TRUE(sent().clicks.empty());
    send(wheel(ScrollUnit::Lines, -1));
    EXPECT_EQ(offset(list), 0);
}

}  // namespace
}  // namespace core::base
