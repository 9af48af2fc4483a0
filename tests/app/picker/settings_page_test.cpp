/*
 * Checks the functions behind the settings page against tables of inputs and expected results. The
 * slider tests cover the two directions separately: a value becomes a text and a knob position,
 * and a drag fraction becomes a value. The resolution label depends on engine settings shared by
 * the whole process, so its tests use a fixture that restores them. The row test works on a
 * UiManager and follows the grid places of the rows below the render scale row when that row is
 * hidden and shown again.
 */
#include "picker/settings_page.h"

#include "base/ui_manager.h"
#include "engine/engine_settings.h"
#include "picker/slider_drag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

namespace drelvane {
namespace {

TEST(SettingsPageTest, SliderValueTexts) {
    struct Case {
        std::uint8_t slider;
        float value;
        const char* text;
    };
    // The motion text has one decimal, so 0.05f, which is slightly above 0.05, rounds up to
    // "0.1x", while 0.001 reads "Off" just like zero. A negative render scale reads "0%" and shows
    // no minus sign.
    const Case cases[] = {
        {kMotionSlider, 0.0f, "Off"},       {kMotionSlider, 0.001f, "Off"},
        {kMotionSlider, 0.05f, "0.1x"},     {kMotionSlider, 1.0f, "1.0x"},
        {kMotionSlider, 2.0f, "2.0x"},      {kRenderScaleSlider, 0.75f, "75%"},
        {kRenderScaleSlider, 0.25f, "25%"}, {kRenderScaleSlider, -1.0f, "0%"},
        {kRenderScaleSlider, 1.0f, "100%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slider_value_text(c.slider, c.value), c.text) << c.value;
    }
}

TEST(SettingsPageTest, KnobTravelsFromZeroTo130Of148AndPinsOutsideTheRange) {
    constexpr float kEnd = 130.0f / 148.0f;
    struct Case {
        std::uint8_t slider;
        float value;
        float position;
    };
    // The knob's position is linear over each slider's own range. For render scale 0.625 that is
    // (0.625 - 0.25) / 0.75 = 0.5, half of kEnd. NaN must land on 0, because a NaN position would
    // fail EXPECT_NEAR whatever the tolerance.
    const Case cases[] = {
        {kMotionSlider, 0.0f, 0.0f},
        {kMotionSlider, 1.0f, kEnd / 2},
        {kMotionSlider, 2.0f, kEnd},
        {kMotionSlider, 7.0f, kEnd},
        {kMotionSlider, -1.0f, 0.0f},
        {kMotionSlider, std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {kRenderScaleSlider, 0.25f, 0.0f},
        {kRenderScaleSlider, 0.625f, kEnd / 2},
        {kRenderScaleSlider, 1.0f, kEnd},
        {kRenderScaleSlider, 0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(slider_knob_position(c.slider, c.value), c.position, 1e-6f) << c.value;
    }
}

TEST(SettingsPageTest, DragFractionsGiveStepsOfFiveHundredths) {
    struct Case {
        std::uint8_t slider;
        float fraction;
        float value;
    };
    // A fraction is spread over the slider's range and then snapped to a step of 0.05. Motion at
    // 0.26 gives 0.52 and snaps to 0.5; render scale at 0.4 gives 0.25 + 0.4 * 0.75 = 0.55; at
    // 0.02 it gives 0.265 and falls back to the lower end, 0.25.
    const Case cases[] = {
        {kMotionSlider, 0.0f, 0.0f},       {kMotionSlider, 0.5f, 1.0f},
        {kMotionSlider, 1.0f, 2.0f},       {kMotionSlider, 0.26f, 0.5f},
        {kRenderScaleSlider, 0.0f, 0.25f}, {kRenderScaleSlider, 1.0f, 1.0f},
        {kRenderScaleSlider, 0.4f, 0.55f}, {kRenderScaleSlider, 0.02f, 0.25f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(slider_value_at(c.slider, c.fraction), c.value, 1e-6f) << c.fraction;
    }
}

// The engine's resolution values are process-wide: each case puts back what it found.
class ResolutionLabelTest : public testing::Test {
  protected:
    // Reads both values before the test body changes them. TearDown also runs after a failed
    // assertion, so later tests start from the same settings.
    void SetUp() override {
        auto_ = core::engine::resolution_auto_enabled();
        divider_ = core::engine::resolution_divider();
    }
    void TearDown() override {
        core::engine::set_resolution_auto(auto_);
        core::engine::set_resolution_divider(divider_);
    }
    bool auto_ = true;
    float divider_ = 1.0f;
};

TEST_F(ResolutionLabelTest, AutoOrTheDividedSizeOrItsShareWithoutOne) {
    core::engine::set_resolution_auto(true);
    EXPECT_EQ(resolution_label(std::pair(1280.0f, 720.0f)), "Resolution  Auto");
    core::engine::set_resolution_auto(false);
    core::engine::set_resolution_divider(2.0f);
    EXPECT_EQ(resolution_label(std::pair(1280.0f, 720.0f)), "Resolution  640x360");
    // Half of -5 shows as 0 and half of 1e30 as the largest 32-bit unsigned value. The limits must
    // be applied before the conversion, since casting an out-of-range float to an integer is
    // undefined in C++.
    EXPECT_EQ(resolution_label(std::pair(-5.0f, 1e30f)), "Resolution  0x4294967295");
    EXPECT_EQ(resolution_label(std::nullopt), "Resolution  50%");
    // Without a size the label shows the reciprocal of the divider as a percentage, so a divider
    // of about 2.857 must read as 35%.
    core::engine::set_resolution_divider(1.0f / 0.35f);
    EXPECT_EQ(resolution_label(std::nullopt), "Resolution  35%");
}

TEST(SettingsPageTest, HiddenRenderScaleRowMovesTheRowsBelowUpOnePlace) {
    core::base::UiManager ui;
    RenderScaleRows rows;
    rows.render_scale_row = ui.spawn_node(std::nullopt);
    for (std::uint64_t n = 8; n <= 12; ++n) {
        rows.rows.emplace_back(ui.spawn_node(std::nullopt), n);
    }
    // Throws, and so fails the test, if the node is unknown or its layout is not a Grid.
    const auto index_of = [&](std::uint64_t node) {
        return std::get<core::base::layout::Grid>(ui.nodes.at(node).layout.value).index;
    };
    // Hiding the row closes its gap: the rows with places 8 to 12 move to 7 to 11.
    set_render_scale_row_visible(ui, rows, false);
    EXPECT_FALSE(ui.nodes.at(rows.render_scale_row).visible);
    for (const auto& [node, n] : rows.rows) {
        EXPECT_EQ(index_of(node), n - 1);
    }
    set_render_scale_row_visible(ui, rows, true);
    EXPECT_TRUE(ui.nodes.at(rows.render_scale_row).visible);
    for (const auto& [node, n] : rows.rows) {
        EXPECT_EQ(index_of(node), n);
        EXPECT_EQ(std::get<core::base::layout::Grid>(ui.nodes.at(node).layout.value).row_height,
                  84.0f);
    }
}

TEST(SettingsPageTest, CurrentOptionFollowsEverySetting) {
    Settings s;
    s.theme = Theme::System;
    s.frame_rate = FrameRate::Unlimited;
    s.resolution_auto = false;
    s.battery_saver = true;
    s.auto_cycle = AutoCycle::OneDay;
    s.unlock_animation = false;
    s.touch_animation = true;
    // One option index for each setting number, matching the assignments above in order. A switch
    // gives 0 for false and 1 for true.
    const std::uint64_t expected[] = {2, 3, 0, 1, 4, 0, 1};
    for (std::uint8_t setting = 0; setting < 7; ++setting) {
        EXPECT_EQ(current_option(s, setting), expected[setting]) << int(setting);
        // The index must also name an existing label, or the page would have no text for the
        // current choice.
        EXPECT_LT(current_option(s, setting), option_labels(setting).size());
    }
    EXPECT_TRUE(option_labels(7).empty());
}

}  // namespace
}  // namespace drelvane
