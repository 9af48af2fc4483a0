/*
 * Checks the process-wide engine settings through their setters and getters: the flags, the time
 * scale, the two resolution dividers and the divider derived from a pixel count. The values
 * outlive a single test, so the fixture writes a fixed set of them back after each one, and the
 * first test expects exactly that set before it changes anything.
 */
#include "engine/engine_settings.h"

#include <gtest/gtest.h>

#include <limits>

namespace core::engine {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();

class EngineSettingsTest : public testing::Test {
  protected:
    // GoogleTest calls this even after a fatal assertion, so a failing test does not hand its
    // values to the next one.
    void TearDown() override {
        set_time_scale(1.0f);
        set_resolution_divider(1.0f);
        set_auto_divider(1.0f);
        set_scene_scaling(true);
        set_resolution_auto(false);
        set_touch_animation(true);
        set_unlock_animation(true);
    }
};

TEST_F(EngineSettingsTest, DefaultsAndFlagsRoundTrip) {
    EXPECT_TRUE(touch_animation_enabled());
    EXPECT_TRUE(unlock_animation_enabled());
    EXPECT_TRUE(scene_scaling_enabled());
    EXPECT_FALSE(resolution_auto_enabled());
    EXPECT_EQ(time_scale(), 1.0f);
    EXPECT_EQ(resolution_divider(), 1.0f);
    EXPECT_EQ(auto_divider(), 1.0f);

    set_touch_animation(false);
    set_unlock_animation(false);
    set_resolution_auto(true);
    EXPECT_FALSE(touch_animation_enabled());
    EXPECT_FALSE(unlock_animation_enabled());
    EXPECT_TRUE(resolution_auto_enabled());
}

TEST_F(EngineSettingsTest, TimeScaleMapping) {
    // Finite negatives stop at 0, but NaN and both infinities fall back to 1, so -inf gives 1 and
    // not 0.
    const std::pair<float, float> cases[] = {{-2.0f, 0.0f}, {kNan, 1.0f},   {kInf, 1.0f},
                                             {-kInf, 1.0f}, {0.25f, 0.25f}, {3.0f, 3.0f}};
    for (auto [in, want] : cases) {
        set_time_scale(in);
        EXPECT_EQ(time_scale(), want) << "input " << in;
    }
    // The limit for motion lies just above 0.0001, which itself still counts as standing still.
    set_time_scale(0.0001f);
    EXPECT_FALSE(motion_allowed());
    set_time_scale(0.0002f);
    EXPECT_TRUE(motion_allowed());
}

TEST_F(EngineSettingsTest, DividersAreClamped) {
    // The manual divider is held to 1..4 and the automatic one to 1..2. An infinity gives 1, not
    // the upper limit.
    const std::pair<float, float> divider_cases[] = {
        {0.5f, 1.0f}, {2.5f, 2.5f}, {9.0f, 4.0f}, {kNan, 1.0f}, {kInf, 1.0f}};
    for (auto [in, want] : divider_cases) {
        set_resolution_divider(in);
        EXPECT_EQ(resolution_divider(), want) << "input " << in;
    }
    const std::pair<float, float> auto_cases[] = {
        {0.5f, 1.0f}, {1.5f, 1.5f}, {3.0f, 2.0f}, {kNan, 1.0f}, {-kInf, 1.0f}};
    for (auto [in, want] : auto_cases) {
        set_auto_divider(in);
        EXPECT_EQ(auto_divider(), want) << "input " << in;
    }
}

TEST_F(EngineSettingsTest, EffectiveDivider) {
    set_resolution_divider(3.0f);
    set_auto_divider(2.0f);
    // The product is capped as well: 3 * 2 = 6 becomes 4, while 3 * 1.25 = 3.75 passes unchanged.
    EXPECT_EQ(effective_resolution_divider(), 4.0f);
    set_auto_divider(1.25f);
    EXPECT_EQ(effective_resolution_divider(), 3.75f);
    set_scene_scaling(false);
    EXPECT_EQ(effective_resolution_divider(), 1.0f);
}

TEST_F(EngineSettingsTest, AutoResolutionDividerFollowsPixelCount) {
    struct Case {
        std::uint32_t w, h;
        float want;
    };
    // Against 1920x1080, 2560x1440 has 1.78 times the pixels and gets 1.25, 3840x2160 has 4 times
    // and gets 2, and 7680x4320 has 16 times and still gets 2.
    const Case cases[] = {{1920, 1080, 1.0f}, {3840, 2160, 2.0f}, {2560, 1440, 1.25f},
                          {7680, 4320, 2.0f}, {1280, 720, 1.0f},  {0, 0, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(auto_resolution_divider(c.w, c.h), c.want) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace core::engine
